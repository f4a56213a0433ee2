// The program killed with SIGKILL again and again while eight readers keep sending: the journal
// brings every passage it had closed into the hour's files at the next start, once.
#include "ChildProcess.h"
#include "Passages.h"
#include "support/TempDir.h"

#include <QDeadlineTimer>
#include <QHash>
#include <QThread>
#include <cstdio>
#include <gtest/gtest.h>
#include <random>

using namespace velmora::test;

namespace {

constexpr qint64 TimeoutMs = 210;
constexpr double IntervalMs = 20; // between a reader's frames
// A passage closes one time-out and a tick after its last frame; this leaves room for the
// journal write of a loaded machine before a kill.
constexpr double DurableAfterMs = TimeoutMs + 200;

// One run of the program, from the moment it was seen connected to the moment it was stopped.
struct ProgramRun
{
    double up = 0;
    double down = 0;
};

bool WaitUntil(const std::function<bool()> &done, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(10);
    }
    return true;
}

quint32 Seed()
{
    bool ok = false;
    const quint32 fromEnv = qEnvironmentVariable("VELMORA_E2E_SEED").toUInt(&ok);
    return ok ? fromEnv : std::random_device {}();
}

} // namespace

TEST(KillRecovery, KilledRunsLoseNoClosedPassageAndDuplicateNone)
{
    const quint32 seed = Seed();
    std::printf("[ seed     ] VELMORA_E2E_SEED=%u\n", seed);
    std::mt19937 random(seed);
    TempDir dir;
    dir.write(QStringLiteral("velmora.ini"), "[config]\nrfid_max_delay=210\n");

    ChildProcess simulator(QStringLiteral(VELMORA_READER_SIM),
                           {"--ports", "8", "--random", "1", "--loop", "--seed",
                            QString::number(seed), "--gap-ms", "600", "--interval-ms",
                            QString::number(IntervalMs), "--start-delay-ms", "0", "--devices",
                            dir.path("velmora.ini"), "--truth", dir.path("truth.tsv")},
                           dir.path(), QStringLiteral("simulator"));
    ASSERT_TRUE(simulator.start());
    ASSERT_TRUE(
        WaitUntil([&] { return dir.read(QStringLiteral("truth.tsv")).contains('\n'); }, 30000))
        << simulator.errors().constData();

    ChildProcess program(QStringLiteral(VELMORA_DRIVE),
                         {"--settings", dir.path("velmora.ini"), "--connect"}, dir.path(),
                         QStringLiteral("drive"));
    constexpr int Kills = 3;
    std::vector<ProgramRun> runs;
    for (int i = 0; i <= Kills; ++i) {
        ASSERT_TRUE(program.start());
        ASSERT_TRUE(
            WaitUntil([&] { return program.output().count("connected\n") == i + 1; }, 60000))
            << program.output().constData() << program.errors().constData();
        ProgramRun run;
        run.up = MonotonicMs();
        // How long it runs is the scenario, not a check.
        QThread::msleep(std::uniform_int_distribution<unsigned>(2000, 6000)(random));
        run.down = MonotonicMs();
        if (i < Kills) {
            ASSERT_TRUE(program.kill());
            EXPECT_EQ(program.exitStatus(), QProcess::CrashExit);
        } else {
            ASSERT_TRUE(program.terminate());
            EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
            EXPECT_EQ(program.exitCode(), 0) << program.errors().constData();
        }
        runs.push_back(run);
    }
    ASSERT_TRUE(simulator.terminate());

    QString error;
    const std::vector<TruthPassage> sent = ReadTruth(dir.path("truth.tsv"), &error);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    std::vector<LoggedPassage> lines;
    const QStringList files = PassageFiles(dir.path());
    for (const QString &name : files) {
        const auto fileLines = ReadPassageFile(dir.path(name), &error);
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
        lines.insert(lines.end(), fileLines.begin(), fileLines.end());
    }
    // Each restart set the hour's file aside; the last, normal close wrote the hour's file anew.
    EXPECT_GE(files.size(), Kills + 1) << files.join(' ').toStdString();
    EXPECT_EQ(dir.read(QStringLiteral("velmora-journal.txt")), QByteArray());

    // No line twice, in one file or across them.
    QHash<QString, QStringList> where;
    for (const LoggedPassage &p : lines)
        where[p.line] << p.file;
    for (auto it = where.cbegin(); it != where.cend(); ++it)
        EXPECT_EQ(it->size(), 1) << it.key().toStdString() << " in " << it->join(' ').toStdString();

    // Every line is a passage that was sent (or the part of one after a restart), and no passage
    // was logged twice under different numbers.
    std::vector<int> logCount(sent.size(), 0);
    for (const LoggedPassage &p : lines) {
        int of = 0;
        for (size_t k = 0; k < sent.size(); ++k) {
            if (IsPartOf(p, sent[k])) {
                ++of;
                ++logCount[k];
            }
        }
        EXPECT_EQ(of, 1) << "passage of " << of << " sent passages: " << p.line.toStdString()
                         << " in " << p.file.toStdString();
    }

    // Required: whole within one run and closed long enough before it was stopped. Those
    // legitimately missing had their tag in the field at a kill (the presence died with the
    // program) or their frames fell while no program had the terminals open (truth: dropped).
    int required = 0, aroundStartOrStop = 0, droppedFrames = 0, exact = 0;
    for (size_t k = 0; k < sent.size(); ++k) {
        const TruthPassage &t = sent[k];
        const auto run = std::find_if(runs.begin(), runs.end(), [&](const ProgramRun &r) {
            return t.sent > 0 && t.firstMono >= r.up && t.lastMono + DurableAfterMs <= r.down;
        });
        if (run != runs.end() && t.dropped > 0) {
            // The program opens its ports a little before it says so: frames may fall just
            // before that, never later in the run.
            EXPECT_LE(t.firstMono - run->up, IntervalMs + LatencyMarginMs)
                << "frames lost while the program ran: " << Describe(t).toStdString();
        }
        if (run == runs.end() || t.dropped > 0) {
            if (t.dropped > 0)
                ++droppedFrames;
            else
                ++aroundStartOrStop;
            EXPECT_LE(logCount[k], 1) << Describe(t).toStdString();
            continue;
        }
        ++required;
        EXPECT_EQ(logCount[k], 1) << Describe(t).toStdString();
        for (const LoggedPassage &p : lines)
            exact += IsLogOf(p, t) ? 1 : 0;
    }
    EXPECT_GE(required, 10 * (Kills + 1)) << "too few passages to say anything";
    EXPECT_EQ(exact, required) << "required passages logged from their first frame";
    const auto recovered = std::count_if(lines.begin(), lines.end(), [](const LoggedPassage &p) {
        return p.file.contains(QLatin1String("0000_"));
    });
    std::printf("[ summary  ] kill -9: %d kills, %zu passages sent, %d required and each logged "
                "once, %d not whole in a run, %d with frames dropped while down; %zu lines in %lld "
                "files (%lld restored from the journal), none twice\n",
                Kills, sent.size(), required, aroundStartOrStop, droppedFrames, lines.size(),
                static_cast<long long>(files.size()), static_cast<long long>(recovered));
}
