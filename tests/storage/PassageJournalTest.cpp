// SPDX-License-Identifier: Apache-2.0
#include "storage/PassageJournal.h"
#include "FileSizeLimit.h"
#include "core/Errors.h"
#include "storage/PassageLogWriter.h"
#include "support/FakeClock.h"
#include "support/TempDir.h"

#include <QDir>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <vector>

using namespace velmora;
using namespace velmora::test;

namespace {

const QDateTime At1430(QDate(2021, 3, 3), QTime(14, 30, 0));

class PassageJournalTest : public ::testing::Test
{
protected:
    // What the detector does for each passage.
    void record(const QString &line)
    {
        state.passageLog << line;
        state.logDirty = true;
        journal.passageRecorded(line);
    }
    // The minute's flush and its end, as the ticks see it.
    void flush()
    {
        writer.flush();
        journal.waitUntilWritten();
        writer.collect();
    }
    QByteArray journalBytes()
    {
        journal.waitUntilWritten();
        return dir.read(PassageJournal::FileName);
    }

    TempDir dir;
    FakeClock clock {10'000'000, At1430};
    AppState state;
    PassageJournal journal {[this] { return writer.fileForLine(); }};
    PassageLogWriter writer {state, clock, journal};
};

// For a journal that only restores: it is handed no line.
QString NoLines()
{
    return {};
}

} // namespace

// Each sync tells how long its lines waited: the measure of how soon a passage is on disk.
TEST_F(PassageJournalTest, JournalsEachLineWithItsFileUntilAFlushWritesIt)
{
    using Steady = PassageJournal::SteadyClock;
    std::mutex mutex;
    std::vector<Steady::duration> waits;
    journal.setSyncObserver([&](const std::vector<Steady::duration> &waited) {
        const std::lock_guard lock(mutex);
        waits.insert(waits.end(), waited.begin(), waited.end());
    });
    const auto beforeFirst = Steady::now();
    record("1\ta");
    record("2\tb");
    EXPECT_EQ(journalBytes(), QByteArray("20210303_140000.txt\t1\ta\n20210303_140000.txt\t2\tb\n"));
    const auto firstSynced = Steady::now();
    flush();
    EXPECT_EQ(dir.read("20210303_140000.txt"), QByteArray("1\ta\r\n2\tb\r\n"));
    EXPECT_EQ(journalBytes(), QByteArray());
    EXPECT_FALSE(state.logDirty);
    const auto beforeThird = Steady::now();
    record("3\tc");
    EXPECT_EQ(journalBytes(), QByteArray("20210303_140000.txt\t3\tc\n"));
    const auto thirdSynced = Steady::now();

    const std::lock_guard lock(mutex);
    ASSERT_EQ(waits.size(), 3u); // each line once, the flushed ones not again
    // No line waited longer than the test waited for it to be on disk.
    for (size_t i = 0; i < waits.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_GE(waits[i], Steady::duration::zero());
        EXPECT_LE(waits[i], i < 2 ? firstSynced - beforeFirst : thirdSynced - beforeThird);
    }
}

TEST_F(PassageJournalTest, ClosingWritesTheQueuedLinesBeforeTheWriterEnds)
{
    auto early = std::make_unique<PassageJournal>([this] { return writer.fileForLine(); });
    for (int n = 1; n <= 50; ++n)
        early->passageRecorded(QStringLiteral("%1\tx").arg(n));
    early.reset(); // no wait before: the close itself must write them
    const QList<QByteArray> lines = dir.read(PassageJournal::FileName).split('\n');
    ASSERT_EQ(lines.size(), 51); // and the empty rest after the last line break
    EXPECT_EQ(lines[0], QByteArray("20210303_140000.txt\t1\tx"));
    EXPECT_EQ(lines[49], QByteArray("20210303_140000.txt\t50\tx"));
}

TEST_F(PassageJournalTest, RecoveryAddsUnflushedLinesToTheFileTheRunWasWriting)
{
    record("1\ta");
    flush();
    clock.advanceMs(40 * 60 * 1000); // 15:10: the run still writes to the 14 o'clock file
    record("2\tb");
    record("3\tc");
    journal.waitUntilWritten();
    // kill -9 here: a new run starts on the same folder
    PassageJournal(NoLines).Recover();
    EXPECT_EQ(dir.read("20210303_140000.txt"), QByteArray("1\ta\r\n2\tb\r\n3\tc\r\n"));
    EXPECT_FALSE(dir.exists("20210303_150000.txt"));
    EXPECT_EQ(dir.read(PassageJournal::FileName), QByteArray());
}

TEST_F(PassageJournalTest, RecoveryAfterACrashBetweenFlushAndEmptyingDuplicatesNothing)
{
    record("1\ta");
    record("2\tb");
    const QByteArray journaled = journalBytes();
    flush();
    dir.write(PassageJournal::FileName, journaled); // the emptying never happened
    PassageJournal(NoLines).Recover();
    EXPECT_EQ(dir.read("20210303_140000.txt"), QByteArray("1\ta\r\n2\tb\r\n"));
}

TEST_F(PassageJournalTest, ARecordCutShortByTheCrashIsDropped)
{
    dir.write(PassageJournal::FileName,
              "20210303_140000.txt\t1\tfull\n20210303_140000.txt\t2\tcut sh");
    PassageJournal(NoLines).Recover();
    EXPECT_EQ(dir.read("20210303_140000.txt"), QByteArray("1\tfull\r\n"));
    EXPECT_EQ(dir.read(PassageJournal::FileName), QByteArray());
}

// Each file gets its try; the lines of one that cannot be written, and only they, stay in the
// journal, through every flush of the run, until a later start can write them.
TEST_F(PassageJournalTest, LinesThatCouldNotBeRestoredOutliveTheRunsFlushes)
{
    dir.write(PassageJournal::FileName,
              "20210303_120000.txt\t1\tnoon\n"
              "20210303_130000.txt\t2\tone\n"
              "20210303_120000.txt\t3\tnoon again\n");
    QDir(dir.path()).mkdir("20210303_130000.txt"); // cannot be written
    AppState run;
    PassageLogWriter *writer = nullptr;
    PassageJournal journal2([&writer] { return writer->fileForLine(); });
    PassageLogWriter writer2(run, clock, journal2);
    writer = &writer2;
    try {
        journal2.Recover();
        ADD_FAILURE() << "no error raised";
    } catch (const VelmoraError &e) {
        EXPECT_TRUE(e.message().contains(dir.path("20210303_130000.txt"))) << e.what();
    }
    EXPECT_EQ(dir.read("20210303_120000.txt"), QByteArray("1\tnoon\r\n3\tnoon again\r\n"));
    const QByteArray unrestored = "20210303_130000.txt\t2\tone\n";
    EXPECT_EQ(dir.read(PassageJournal::FileName), unrestored);

    // This run records and flushes twice: its own lines leave the journal, the other stays.
    for (const char *line : {"1\tnew", "2\tnewer"}) {
        run.passageLog << line;
        run.logDirty = true;
        journal2.passageRecorded(line);
        journal2.waitUntilWritten();
        EXPECT_EQ(dir.read(PassageJournal::FileName),
                  unrestored + "20210303_140000.txt\t" + line + '\n');
        writer2.flush();
        journal2.waitUntilWritten();
        writer2.collect();
        EXPECT_EQ(dir.read(PassageJournal::FileName), unrestored);
    }
    EXPECT_EQ(dir.read("20210303_140000.txt"), QByteArray("1\tnew\r\n2\tnewer\r\n"));

    // The next start, the folder gone.
    QDir(dir.path()).rmdir("20210303_130000.txt");
    PassageJournal(NoLines).Recover();
    EXPECT_EQ(dir.read("20210303_130000.txt"), QByteArray("2\tone\r\n"));
    EXPECT_EQ(dir.read("20210303_120000.txt"), QByteArray("1\tnoon\r\n3\tnoon again\r\n"));
    EXPECT_EQ(dir.read(PassageJournal::FileName), QByteArray());
}

// A flush forgets the lines it wrote, not those that came while its file was written.
TEST_F(PassageJournalTest, AFinishedFileWriteForgetsOnlyTheLinesItHeld)
{
    record("1\ta");
    record("2\tb");
    journal.waitUntilWritten();
    journal.writeHourFile("20210303_140000.txt", "1\ta\r\n", 1);
    journal.waitUntilWritten();
    ASSERT_TRUE(journal.takeFileWriteResult().has_value());
    EXPECT_EQ(journalBytes(), QByteArray("20210303_140000.txt\t2\tb\n"));
}

// Lines the gate holds back stay journaled, those of the file as well as those written to it
// before they reached the journal, until a later flush's gate lets them go.
TEST_F(PassageJournalTest, AFlushedLineLeavesTheJournalOnlyOnceTheGateLetsIt)
{
    std::atomic<bool> open {false};
    std::atomic<int> asked {0};
    journal.setForgetGate([&] {
        ++asked;
        return open.load();
    });
    record("1\ta");
    journal.waitUntilWritten();
    record("2\tb"); // may reach the hourly file before the journal
    flush();
    EXPECT_EQ(asked.load(), 1);
    EXPECT_EQ(dir.read("20210303_140000.txt"), QByteArray("1\ta\r\n2\tb\r\n"));
    EXPECT_EQ(journalBytes(), QByteArray("20210303_140000.txt\t1\ta\n20210303_140000.txt\t2\tb\n"));

    open = true;
    record("3\tc");
    flush();
    EXPECT_EQ(dir.read("20210303_140000.txt"), QByteArray("1\ta\r\n2\tb\r\n3\tc\r\n"));
    EXPECT_EQ(journalBytes(), QByteArray());

    // An empty gate is never asked again.
    journal.setForgetGate({});
    record("4\td");
    flush();
    EXPECT_EQ(asked.load(), 2);
    EXPECT_EQ(journalBytes(), QByteArray());
}

// After a crash the line goes where the run's next flush would have put it, not into the file
// that was being written when it came.
TEST_F(PassageJournalTest, ALineRecordedWhileTheHoursLastFileIsWrittenGoesToTheNextHour)
{
    record("1\ta");
    flush(); // names the 14 o'clock file
    record("2\tb");
    clock.setNow(QDateTime(QDate(2021, 3, 3), QTime(15, 0, 30)));
    writer.flush();
    record("3\tc"); // before the write's end is collected
    journal.waitUntilWritten();
    writer.collect();
    EXPECT_EQ(dir.read("20210303_140000.txt"), QByteArray("1\ta\r\n2\tb\r\n"));
    EXPECT_EQ(state.logFileName, QStringLiteral("20210303_150000.txt"));
    EXPECT_EQ(state.passageLog, QStringList {"3\tc"});
    EXPECT_TRUE(state.logDirty);
    EXPECT_EQ(journalBytes(), QByteArray("20210303_150000.txt\t3\tc\n"));

    // kill -9 here: the next start restores the line; this run's next flush writes it.
    PassageJournal(NoLines).Recover();
    EXPECT_EQ(dir.read("20210303_140000.txt"), QByteArray("1\ta\r\n2\tb\r\n"));
    const QByteArray restored = dir.read("20210303_150000.txt");
    flush();
    EXPECT_EQ(dir.read("20210303_150000.txt"), QByteArray("3\tc\r\n"));
    EXPECT_EQ(restored, dir.read("20210303_150000.txt"));
    EXPECT_EQ(journalBytes(), QByteArray());
}

// The run's first flush names its file by its own hour. Lines it wrote there that the gate kept
// in the journal go back to that file after a crash, and to no other.
TEST_F(PassageJournalTest, LinesTheGateKeepsNameTheFileTheirFlushWroteThemTo)
{
    journal.setForgetGate([] { return false; }); // the broker has not stored them yet
    clock.setNow(QDateTime(QDate(2021, 3, 3), QTime(14, 59, 50)));
    record("1\ta");
    clock.setNow(QDateTime(QDate(2021, 3, 3), QTime(15, 0, 30)));
    flush();
    record("2\tb");
    EXPECT_EQ(dir.read("20210303_150000.txt"), QByteArray("1\ta\r\n"));
    EXPECT_EQ(journalBytes(), QByteArray("20210303_150000.txt\t1\ta\n20210303_150000.txt\t2\tb\n"));

    // kill -9 here: the next start restores what the file lacks, where the run put it.
    PassageJournal(NoLines).Recover();
    EXPECT_FALSE(dir.exists("20210303_140000.txt"));
    EXPECT_EQ(dir.read("20210303_150000.txt"), QByteArray("1\ta\r\n2\tb\r\n"));
}

TEST_F(PassageJournalTest, AFileWriteThatFailsIsRaisedAtCollectAndKeepsLinesAndJournal)
{
    record("1\ta");
    QDir(dir.path()).mkdir("20210303_140000.txt");
    writer.flush();
    journal.waitUntilWritten();
    EXPECT_THROW(writer.collect(), VelmoraError);
    EXPECT_TRUE(state.logDirty);
    EXPECT_EQ(state.passageLog, QStringList {"1\ta"});
    EXPECT_EQ(journalBytes(), QByteArray("20210303_140000.txt\t1\ta\n"));
    QDir(dir.path()).rmdir("20210303_140000.txt");
    flush();
    EXPECT_EQ(dir.read("20210303_140000.txt"), QByteArray("1\ta\r\n"));
    EXPECT_EQ(journalBytes(), QByteArray());
}

TEST_F(PassageJournalTest, NamesInOtherEncodingsSurviveTheJournal)
{
    const QString line = QStringLiteral("1\t2021.03.03\t14:30:00.000\t1\t300\t0000-0000000042\t")
        + QString(QChar(char16_t(0xDCFC))) + QStringLiteral("ber");
    record(line);
    journal.waitUntilWritten();
    PassageJournal(NoLines).Recover();
    EXPECT_EQ(dir.read("20210303_140000.txt"),
              QByteArray("1\t2021.03.03\t14:30:00.000\t1\t300\t0000-0000000042\t\xfc"
                         "ber\r\n"));
}

// A journal that cannot be written: reported once per run of failures, the lines kept in memory
// and journaled, whole and in order, once it can be written again.
TEST_F(PassageJournalTest, AJournalThatCannotBeWrittenReportsOnceAndKeepsItsLinesQueued)
{
    QDir(dir.path()).mkdir(PassageJournal::FileName);
    record("1\ta");
    record("2\tb");
    journal.waitUntilWritten();
    const QString error = journal.takeError();
    EXPECT_EQ(error,
              QStringLiteral("Cannot create file \"%1\". Is a directory")
                  .arg(dir.path(PassageJournal::FileName)));
    EXPECT_EQ(journal.takeError(), QString());
    EXPECT_EQ(state.passageLog.size(), 2); // the passages themselves are kept
    record("2\tb2"); // fails again, in the same run of failures
    journal.waitUntilWritten();
    EXPECT_EQ(journal.takeError(), QString());

    // Once the journal can be written again the failure is over: it is not told a second time.
    QDir(dir.path()).rmdir(PassageJournal::FileName);
    record("3\tc");
    EXPECT_EQ(journalBytes(),
              QByteArray("20210303_140000.txt\t1\ta\n20210303_140000.txt\t2\tb\n"
                         "20210303_140000.txt\t2\tb2\n20210303_140000.txt\t3\tc\n"));
    EXPECT_EQ(journal.takeError(), QString());

    // A disk that fills up later begins a new run of failures: told again.
    {
        const FileSizeLimit full(static_cast<rlim_t>(dir.read(PassageJournal::FileName).size()));
        record("4\td");
        journal.waitUntilWritten();
        EXPECT_TRUE(journal.takeError().contains(QStringLiteral("File too large")));
    }
}

// A disk that fills up in the middle of a record: the record cut short must not run into the
// next one written, or a restore would make a line out of the two.
TEST_F(PassageJournalTest, AWriteCutShortByAFullDiskLeavesOnlyWholeRecords)
{
    record("1\ta");
    const QByteArray first = journalBytes();
    ASSERT_EQ(first, QByteArray("20210303_140000.txt\t1\ta\n"));
    {
        const FileSizeLimit full(static_cast<rlim_t>(first.size() + 8));
        record("2\tb");
        journal.waitUntilWritten();
        EXPECT_TRUE(journal.takeError().contains(QStringLiteral("File too large")));
        EXPECT_EQ(dir.read(PassageJournal::FileName), first);
    }
    record("3\tc");
    const QByteArray all = journalBytes();
    EXPECT_EQ(all, first + "20210303_140000.txt\t2\tb\n20210303_140000.txt\t3\tc\n");
    PassageJournal(NoLines).Recover();
    EXPECT_EQ(dir.read("20210303_140000.txt"), QByteArray("1\ta\r\n2\tb\r\n3\tc\r\n"));
}
