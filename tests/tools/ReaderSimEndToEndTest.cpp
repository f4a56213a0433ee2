// SPDX-License-Identifier: Apache-2.0
#include "SlaveReader.h"
#include "detection/TagIdentifier.h"
#include "reader-sim/FrameSchedule.h"
#include "reader-sim/MonotonicClock.h"
#include "reader-sim/RandomScenario.h"
#include "reader-sim/ReaderFrame.h"
#include "reader-sim/TruthReader.h"
#include "support/TempDir.h"

#include <QDeadlineTimer>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace velmora::sim;
using velmora::test::SlaveReader;
using velmora::test::TempDir;

namespace {

// Rows by tag text; the file must read as the writer writes it.
QMap<QString, TruthRow> TruthByTag(const QByteArray &tsv)
{
    const TruthFile truth = ReadTruth(tsv);
    EXPECT_TRUE(truth.error.isEmpty()) << truth.error.toStdString();
    // A later row with the same tag replaces an earlier one, so the callers also compare the
    // number of rows with the number of passages.
    QMap<QString, TruthRow> rows;
    for (const TruthRow &row : truth.rows)
        rows.insert(row.tag, row);
    return rows;
}

// Counts finished lines, the header included, so three passages make four.
int TruthLines(const TempDir &dir)
{
    return static_cast<int>(dir.read(QStringLiteral("truth.tsv")).count('\n'));
}

// Reads the simulator's own clock class, so that the times in the truth file can be compared with
// those taken here.
double NowMs()
{
    return static_cast<double>(MonotonicClock::nowNs()) / 1e6;
}

// The bytes one slot should deliver when the same frame is sent count times without anything in
// between.
QByteArray Frames(const char *hex, int count)
{
    return QByteArray::fromHex(hex).repeated(count);
}

} // namespace

// Two readers, three passages: the test reads the slave ends as a reader would, then stops the
// lingering simulator with SIGTERM.
TEST(ReaderSimEndToEnd, PlaysAScenarioOnTwoPseudoTerminalsAndWritesTheTruth)
{
    TempDir dir;
    // The dwells of 100, 45 and 0 ms give 6, 3 and 1 frames at an interval of 20 ms. The second
    // tag is made of CR, LF, XON, XOFF and end-of-transmission, which a terminal not in raw mode
    // would translate or act upon.
    dir.write(QStringLiteral("scenario.txt"),
              "# tag slot start_ms dwell_ms\n"
              "0018-0054880137 1 0 100\n"
              "0x0D0A111304 2 50 45 # bytes a cooked tty eats\n"
              "7 1 900 0\n");
    dir.write(QStringLiteral("velmora.ini"), "[config]\nrfid_max_delay=210\n");

    // Taken before the process starts, so it is a lower bound for the simulator's own start and
    // every deadline below can be counted from it.
    const double before = NowMs();
    QProcess sim;
    sim.setProgram(QStringLiteral(VELMORA_READER_SIM));
    // The start delay leaves time to open both terminals before the first frame, since frames for
    // a terminal nobody has open are lost. The linger keeps the simulator running after the last
    // frame while the test is still reading.
    sim.setArguments({"--ports", "2", "--scenario", "scenario.txt", "--interval-ms", "20",
                      "--start-delay-ms", "300", "--truth", "truth.tsv", "--devices", "velmora.ini",
                      "--linger", "60"});
    sim.start();
    ASSERT_TRUE(sim.waitForStarted(10000));

    QByteArray out;
    // The line end is part of the pattern so that a path cut off by a partial read, such as
    // /dev/pts/1 of /dev/pts/12, does not match yet.
    static const QRegularExpression slotLine(QStringLiteral("slot (\\d): (/dev/pts/\\d+)\n"));
    QDeadlineTimer deadline(10000);
    while (QString::fromLatin1(out).count(slotLine) < 2 && !deadline.hasExpired()) {
        sim.waitForReadyRead(100);
        // Output may arrive in pieces, so it is collected and searched again as a whole.
        out += sim.readAllStandardOutput();
    }
    QStringList paths;
    for (const auto &m : slotLine.globalMatch(QString::fromLatin1(out)))
        paths << m.captured(2);
    // Both paths are used by index from here on.
    ASSERT_EQ(paths.size(), 2) << out.constData();
    EXPECT_NE(paths[0], paths[1]);

    SlaveReader slot1(paths[0]);
    SlaveReader slot2(paths[1]);
    ASSERT_TRUE(slot1.isOpen());
    ASSERT_TRUE(slot2.isOpen());
    deadline.setRemainingTime(10000);
    // Waits for 7 frames of 9 bytes on slot 1, 3 frames on slot 2 and the header plus three rows
    // of truth. The deadline turns a missing byte into a failed comparison below instead of a
    // hang.
    while ((slot1.bytes.size() < 7 * 9 || slot2.bytes.size() < 3 * 9 || TruthLines(dir) < 4)
           && !deadline.hasExpired()) {
        slot1.readFor(50);
        slot2.readFor(50);
    }
    // Every byte exactly as framed: nothing echoed, translated or swallowed on the way.
    EXPECT_EQ(slot1.bytes.toHex(),
              (Frames("020900012345678903", 6) + Frames("020900000000000703", 1)).toHex());
    EXPECT_EQ(slot2.bytes.toHex(), Frames("0209000D0A11130403", 3).toHex());

    sim.terminate();
    ASSERT_TRUE(sim.waitForFinished(10000));
    // Taken after the process has ended, so no frame can be later than this.
    const double after = NowMs();
    // A process killed by the signal would count as crashed; a normal exit shows that the
    // simulator handled SIGTERM and finished by itself.
    EXPECT_EQ(sim.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(sim.exitCode(), 0) << sim.readAllStandardError().constData();
    // The summary is printed at the end, so the rest of the output must be added before looking
    // for it.
    out += sim.readAllStandardOutput();
    EXPECT_TRUE(out.contains("3 passages, 10 frames sent, 0 dropped")) << out.constData();

    EXPECT_EQ(dir.read(QStringLiteral("velmora.ini")),
              "[config]\nrfid_max_delay=210\n\n[devices]\nCOM1=" + paths[0].toLatin1()
                  + "\nCOM2=" + paths[1].toLatin1() + "\n");

    const auto truth = TruthByTag(dir.read(QStringLiteral("truth.tsv")));
    struct Expected
    {
        const char *tag;
        int slot;
        qint64 startMs;
        int frames;
    } expected[] = {
        {"0018-0054880137", 1, 0, 6},
        {"0208-0168891140", 2, 50, 3},
        {"0000-0000000007", 1, 900, 1},
    };
    ASSERT_EQ(truth.size(), 3) << dir.read(QStringLiteral("truth.tsv")).constData();
    for (const auto &e : expected) {
        SCOPED_TRACE(e.tag);
        // Looking up a missing tag in a const map gives a default row, whose zeros would only
        // confuse the checks below.
        ASSERT_TRUE(truth.contains(QLatin1String(e.tag)));
        const TruthRow &row = truth[QLatin1String(e.tag)];
        EXPECT_EQ(row.slot, e.slot);
        EXPECT_EQ(row.sent, e.frames);
        EXPECT_EQ(row.dropped, 0);
        // Frames are never early: each goes out at or after its own deadline.
        EXPECT_GE(row.firstMonoMs, before + 300 + e.startMs);
        // The last frame is (frames - 1) intervals after the first: for slot 1, 300 + 0 + 5 * 20 =
        // 400 ms after the time taken before the start.
        EXPECT_GE(row.lastMonoMs, before + 300 + e.startMs + (e.frames - 1) * 20);
        EXPECT_LE(row.lastMonoMs, after);
        EXPECT_LE(row.firstWall, row.lastWall);
    }
}

// A random scenario with a seed plays the same passages as RandomScenario with that seed, and
// the run ends by itself after COUNT of them.
TEST(ReaderSimEndToEnd, PlaysCountRandomPassagesOfTheSeedAndEnds)
{
    TempDir dir;
    QProcess sim;
    sim.setProgram(QStringLiteral(VELMORA_READER_SIM));
    // Without --linger the process ends after the second passage, so no signal is needed.
    sim.setArguments({"--ports", "2", "--random", "2", "--seed", "77", "--gap-ms", "0",
                      "--interval-ms", "20", "--start-delay-ms", "0", "--truth", "truth.tsv"});
    sim.start();
    ASSERT_TRUE(sim.waitForFinished(20000));
    EXPECT_EQ(sim.exitCode(), 0) << sim.readAllStandardError().constData();
    EXPECT_TRUE(sim.readAllStandardOutput().contains("done: 2 passages"));

    // Slots, seed and gap must equal --ports, --seed and --gap-ms above, or the two sequences
    // differ.
    RandomScenario random(2, 77, 0);
    const auto truth = TruthByTag(dir.read(QStringLiteral("truth.tsv")));
    // Rows are keyed by tag, so this also requires the two drawn passages to have different tags.
    ASSERT_EQ(truth.size(), 2) << dir.read(QStringLiteral("truth.tsv")).constData();
    for (int i = 0; i < 2; ++i) {
        const Passage p = random.next();
        const QString tag = velmora::TagTextOf(p.tagId);
        SCOPED_TRACE(tag.toStdString());
        ASSERT_TRUE(truth.contains(tag));
        EXPECT_EQ(truth[tag].slot, p.slot);
        // Nobody has the reader's terminal open: like a serial line, every frame is lost.
        EXPECT_EQ(truth[tag].sent, 0);
        // The 20 must match --interval-ms above: the dropped frames are those the schedule would
        // have sent.
        EXPECT_EQ(truth[tag].dropped, FrameSchedule(p, 20).count());
    }
}

TEST(ReaderSimEndToEnd, RefusesABadScenarioNamingTheLines)
{
    TempDir dir;
    // The first line is valid for two ports, the second names slot 3 and the third has a broken
    // tag. Both faults must be reported in one run.
    dir.write(QStringLiteral("scenario.txt"), "7 1 0 100\n7 3 0 100\n0019-x 1 0 0\n");
    QProcess sim;
    sim.setProgram(QStringLiteral(VELMORA_READER_SIM));
    sim.setArguments({"--ports", "2", "--scenario", "scenario.txt"});
    sim.start();
    ASSERT_TRUE(sim.waitForFinished(10000));
    // Status 2 stands for refused input here, as it does for a refused command line in the next
    // test.
    EXPECT_EQ(sim.exitCode(), 2);
    const QByteArray err = sim.readAllStandardError();
    EXPECT_TRUE(err.contains("scenario.txt:2: slot '3' is not in 1..2")) << err.constData();
    EXPECT_TRUE(err.contains("scenario.txt:3: '0019-x' is not a 40-bit tag")) << err.constData();
    EXPECT_TRUE(sim.readAllStandardOutput().isEmpty()) << "no terminals opened";
}

// What the installed program answers on its own command line: the stream, the text and the exit
// status of each kind of answer.
TEST(ReaderSimEndToEnd, AnswersHelpVersionAndBadUsage)
{
    const QByteArray version = QByteArrayLiteral("velmora-reader-sim " VELMORA_VERSION "\n");
    // Checks the expected text itself, so that a build with a malformed version macro fails
    // instead of agreeing with the program.
    ASSERT_TRUE(QRegularExpression(QStringLiteral("^velmora-reader-sim \\d+\\.\\d+\\.\\d+\n$"))
                    .match(QString::fromLatin1(version))
                    .hasMatch())
        << version.constData();
    struct Case
    {
        QStringList args;
        int exitCode;
        QByteArray out; // the whole of standard output, or with a trailing '*' its start
        QByteArray errHas; // empty: nothing on standard error
    } cases[] = {
        {{"--version"}, 0, version, {}},
        {{"--help"}, 0, "Usage: velmora-reader-sim (--scenario FILE | --random COUNT)*", {}},
        {{"-h"}, 0, "Usage: velmora-reader-sim*", {}},
        {{}, 2, {}, "Give either --scenario FILE or --random COUNT. (see --help)"},
        {{"--random", "3", "--bogus"}, 2, {}, "velmora-reader-sim: Unknown option 'bogus'"},
        {{"--random", "3", "--version=1"}, 2, {}, "velmora-reader-sim: "},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args.join(QLatin1Char(' ')).toStdString());
        QProcess sim;
        sim.setProgram(QStringLiteral(VELMORA_READER_SIM));
        sim.setArguments(c.args);
        sim.start();
        ASSERT_TRUE(sim.waitForFinished(10000));
        EXPECT_EQ(sim.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(sim.exitCode(), c.exitCode);
        const QByteArray out = sim.readAllStandardOutput();
        const QByteArray err = sim.readAllStandardError();
        // A trailing '*' is a marker of this table and is cut off before comparing. An empty
        // expected text has none, so it demands empty output.
        if (c.out.endsWith('*'))
            EXPECT_TRUE(out.startsWith(c.out.chopped(1))) << out.constData();
        else
            EXPECT_EQ(out, c.out);
        if (c.errHas.isEmpty())
            EXPECT_TRUE(err.isEmpty()) << err.constData();
        else
            EXPECT_TRUE(err.contains(c.errHas)) << err.constData();
    }
}
