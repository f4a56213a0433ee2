// SPDX-License-Identifier: Apache-2.0
// The program killed with SIGKILL again and again while eight readers keep sending: the journal
// brings every passage it had closed into the hour's files at the next start, once.
#include "ChildProcess.h"
#include "Passages.h"
#include "support/TempDir.h"
#include "support/WaitUntil.h"

#include <QDeadlineTimer>
#include <QHash>
#include <QThread>
#include <cstdio>
#include <gtest/gtest.h>
#include <memory>
#include <random>

using namespace velmora::test;

namespace {

constexpr qint64 TimeoutMs = 210;
constexpr double IntervalMs = 20; // between a reader's frames
// A passage closes one time-out and a tick after its last frame and is journaled then; a kill
// later than the lateness bound after that must find it kept, whatever the machine's load.
constexpr double DurableAfterMs = TimeoutMs + LatenessBoundMs;

// How long after it says "connected" the program may still be busy with its start (the first
// painting of the window) before it handles the frames that came meanwhile.
constexpr double StartUpMs = 500;

// One run of the program: started, seen connected, stopped (monotonic ms).
struct ProgramRun
{
    double started = 0;
    double up = 0;
    double down = 0;
};


quint32 Seed()
{
    bool ok = false;
    const quint32 fromEnv = qEnvironmentVariable("VELMORA_E2E_SEED").toUInt(&ok);
    return ok ? fromEnv : std::random_device {}();
}

constexpr int Kills = 3;

// The phases of the test, in the order the test runs them; each ends with what it saw.
class KillRecovery : public ::testing::Test
{
protected:
    void startSimulator();
    void runAndKillProgram();
    void readOutcome();
    void expectNoLineTwice() const;
    // How often each sent passage was logged; a line that is part of none or of several fails.
    std::vector<int> expectEachLineOfOneSentPassage() const;
    void expectEveryRequiredPassageOnce(const std::vector<int> &logCount);

    quint32 seed = Seed();
    std::mt19937 random {seed};
    TempDir dir;
    std::unique_ptr<ChildProcess> simulator;
    std::vector<ProgramRun> runs;
    std::vector<TruthPassage> sent;
    std::vector<LoggedPassage> lines;
    QStringList files;
    // Of the check of the required passages, for the summary.
    int required = 0, aroundStartOrStop = 0, droppedFrames = 0, exact = 0;

private:
    // The frame that began the line went out for this passage while the program that logged it
    // ran: not before its first frame, not after its last unless the program was still busy
    // starting, and not queued from a run before (stale bytes left in a terminal).
    bool isPartOf(const LoggedPassage &p, const TruthPassage &t) const;
    void describeStray(const LoggedPassage &p, int of) const;
    // A line's time is the wall clock of its first frame; the truth gives both clocks of the
    // first frame sent, and so the monotonic time of a line that may be of that passage. By
    // that passage's own pair of readings: a synchronised wall clock is slewed, and runs faster
    // or slower than the monotonic one by up to milliseconds a second over a run.
    static double monoOf(const LoggedPassage &p, const TruthPassage &t)
    {
        return t.firstMono
            + static_cast<double>(p.firstWall.toMSecsSinceEpoch()
                                  - t.firstWall.toMSecsSinceEpoch());
    }
};

void KillRecovery::startSimulator()
{
    std::printf("[ seed     ] VELMORA_E2E_SEED=%u\n", seed);
    dir.write(QStringLiteral("velmora.ini"), "[config]\nrfid_max_delay=210\n");
    simulator = std::make_unique<ChildProcess>(
        QStringLiteral(VELMORA_READER_SIM),
        QStringList {"--ports", "8", "--random", "1", "--loop", "--seed", QString::number(seed),
                     "--gap-ms", "600", "--interval-ms", QString::number(IntervalMs),
                     "--start-delay-ms", "0", "--devices", dir.path("velmora.ini"), "--truth",
                     dir.path("truth.tsv")},
        dir.path(), QStringLiteral("simulator"));
    ASSERT_TRUE(simulator->start());
    ASSERT_TRUE(
        WaitUntil([&] { return dir.read(QStringLiteral("truth.tsv")).contains('\n'); }, 30000))
        << simulator->errors().constData();
}

void KillRecovery::runAndKillProgram()
{
    ChildProcess program(QStringLiteral(VELMORA_DRIVE),
                         {"--settings", dir.path("velmora.ini"), "--connect"}, dir.path(),
                         QStringLiteral("drive"));
    for (int i = 0; i <= Kills; ++i) {
        ProgramRun run;
        run.started = MonotonicMs();
        ASSERT_TRUE(program.start());
        ASSERT_TRUE(
            WaitUntil([&] { return program.output().count("connected\n") == i + 1; }, 60000))
            << program.output().constData() << program.errors().constData();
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
    ASSERT_TRUE(simulator->terminate());
}

void KillRecovery::readOutcome()
{
    QString error;
    sent = ReadTruth(dir.path("truth.tsv"), &error);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    files = PassageFiles(dir.path());
    for (const QString &name : files) {
        const auto fileLines = ReadPassageFile(dir.path(name), &error);
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
        lines.insert(lines.end(), fileLines.begin(), fileLines.end());
    }
    // Each restart set the hour's file aside; the last, normal close wrote the hour's file anew.
    EXPECT_GE(files.size(), Kills + 1) << files.join(' ').toStdString();
    EXPECT_EQ(dir.read(QStringLiteral("velmora-journal.txt")), QByteArray());
}

// No line twice, in one file or across them.
void KillRecovery::expectNoLineTwice() const
{
    QHash<QString, QStringList> where;
    for (const LoggedPassage &p : lines)
        where[p.line] << p.file;
    for (auto it = where.cbegin(); it != where.cend(); ++it)
        EXPECT_EQ(it->size(), 1) << it.key().toStdString() << " in " << it->join(' ').toStdString();
}

bool KillRecovery::isPartOf(const LoggedPassage &p, const TruthPassage &t) const
{
    if (p.slot != t.slot || p.tag != t.tag || t.sent == 0)
        return false;
    const double at = monoOf(p, t);
    const auto run = std::find_if(runs.begin(), runs.end(), [&](const ProgramRun &r) {
        return at >= r.started && at <= r.down + LatenessBoundMs;
    });
    return run != runs.end() && at >= t.firstMono - 2 && t.lastMono >= run->started
        && at <= std::max(t.lastMono + LatenessBoundMs, run->up + StartUpMs);
}

void KillRecovery::describeStray(const LoggedPassage &p, int of) const
{
    QStringList sameTag;
    for (const TruthPassage &t : sent) {
        if (t.slot != p.slot || t.tag != p.tag)
            continue;
        QString text = Describe(t);
        if (t.sent > 0)
            text += QStringLiteral(" mono %1..%2, the line at mono %3 by its clocks")
                        .arg(t.firstMono, 0, 'f', 1)
                        .arg(t.lastMono, 0, 'f', 1)
                        .arg(monoOf(p, t), 0, 'f', 1);
        sameTag << text;
    }
    QStringList windows;
    for (const ProgramRun &r : runs)
        windows << QStringLiteral("%1/%2..%3")
                       .arg(r.started, 0, 'f', 1)
                       .arg(r.up, 0, 'f', 1)
                       .arg(r.down, 0, 'f', 1);
    ADD_FAILURE() << "passage of " << of << " sent passages: " << p.line.toStdString() << " in "
                  << p.file.toStdString()
                  << "\nsent with its tag: " << sameTag.join(QStringLiteral(" | ")).toStdString()
                  << "\nruns (started/connected..stopped, mono ms): "
                  << windows.join(' ').toStdString();
}

// Every line is a passage that was sent (or the part of one after a restart), and no passage
// was logged twice under different numbers.
std::vector<int> KillRecovery::expectEachLineOfOneSentPassage() const
{
    std::vector<int> logCount(sent.size(), 0);
    for (const LoggedPassage &p : lines) {
        int of = 0;
        for (size_t k = 0; k < sent.size(); ++k) {
            if (isPartOf(p, sent[k])) {
                ++of;
                ++logCount[k];
            }
        }
        if (of != 1)
            describeStray(p, of);
    }
    return logCount;
}

// Required: whole within one run and closed long enough before it was stopped. Those
// legitimately missing had their tag in the field at a kill (the presence died with the
// program) or their frames fell while no program had the terminals open (truth: dropped).
void KillRecovery::expectEveryRequiredPassageOnce(const std::vector<int> &logCount)
{
    std::vector<int> requiredOfRun(runs.size(), 0);
    for (size_t k = 0; k < sent.size(); ++k) {
        const TruthPassage &t = sent[k];
        const auto run = std::find_if(runs.begin(), runs.end(), [&](const ProgramRun &r) {
            return t.sent > 0 && t.firstMono >= r.up && t.lastMono + DurableAfterMs <= r.down;
        });
        if (run != runs.end() && t.dropped > 0) {
            // The program opens its ports a little before it says so: frames may fall just
            // before that, never later in the run.
            EXPECT_LE(t.firstMono - run->up, IntervalMs + LatenessBoundMs)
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
        ++requiredOfRun[static_cast<size_t>(run - runs.begin())];
        EXPECT_EQ(logCount[k], 1) << Describe(t).toStdString();
        for (const LoggedPassage &p : lines)
            exact += IsLogOf(p, t) ? 1 : 0;
    }
    // Each run, and so each restore of a journal, had passages to keep.
    for (size_t r = 0; r < runs.size(); ++r)
        EXPECT_GT(requiredOfRun[r], 0) << "run " << r + 1;
}

} // namespace

TEST_F(KillRecovery, KilledRunsLoseNoClosedPassageAndDuplicateNone)
{
    ASSERT_NO_FATAL_FAILURE(startSimulator());
    ASSERT_NO_FATAL_FAILURE(runAndKillProgram());
    ASSERT_NO_FATAL_FAILURE(readOutcome());
    expectNoLineTwice();
    expectEveryRequiredPassageOnce(expectEachLineOfOneSentPassage());

    const auto recovered = std::count_if(lines.begin(), lines.end(), [](const LoggedPassage &p) {
        return p.file.contains(QLatin1String("0000_"));
    });
    std::printf("[ summary  ] kill -9: %d kills, %zu passages sent, %d required and each logged "
                "once (%d stamped within %.0f ms of their first frame), %d not whole in a run, %d "
                "with frames dropped while down; %zu lines in %lld "
                "files (%lld restored from the journal), none twice\n",
                Kills, sent.size(), required, exact, LatenessBoundMs, aroundStartOrStop,
                droppedFrames, lines.size(), static_cast<long long>(files.size()),
                static_cast<long long>(recovered));
}
