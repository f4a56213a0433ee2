#include "core/Errors.h"
#include "storage/PassageJournal.h"
#include "storage/PassageLogWriter.h"
#include "support/FakeClock.h"
#include "support/TempDir.h"

#include <QDir>
#include <gtest/gtest.h>

using namespace velmora;
using namespace velmora::test;

namespace {

const QDateTime At1430(QDate(2021, 3, 3), QTime(14, 30, 0));

class PassageJournalTest : public ::testing::Test
{
protected:
    PassageJournalTest() { writer.setJournal(&journal); }

    // What the detector does for each passage.
    void record(const QString &line)
    {
        state.passageLog << line;
        state.logDirty = true;
        journal.passageRecorded(line);
    }
    QByteArray journalBytes() const { return dir.read(PassageJournal::FileName); }

    TempDir dir;
    FakeClock clock{10'000'000, At1430};
    AppState state;
    PassageLogWriter writer{state, clock};
    PassageJournal journal{state, clock};
};

} // namespace

TEST_F(PassageJournalTest, JournalsEachLineWithItsFileUntilAFlushWritesIt)
{
    record("1\ta");
    record("2\tb");
    EXPECT_EQ(journalBytes(), QByteArray("20210303_140000.txt\t1\ta\n20210303_140000.txt\t2\tb\n"));
    writer.Timer2Timer();
    EXPECT_EQ(dir.read("20210303_140000.txt"), QByteArray("1\ta\r\n2\tb\r\n"));
    EXPECT_EQ(journalBytes(), QByteArray());
    record("3\tc");
    EXPECT_EQ(journalBytes(), QByteArray("20210303_140000.txt\t3\tc\n"));
}

TEST_F(PassageJournalTest, RecoveryAddsUnflushedLinesToTheFileTheRunWasWriting)
{
    record("1\ta");
    writer.Timer2Timer();
    clock.advanceMs(40 * 60 * 1000); // 15:10: the run still writes to the 14 o'clock file
    record("2\tb");
    record("3\tc");
    // kill -9 here: a new run starts on the same folder
    AppState next;
    PassageJournal(next, clock).Recover();
    EXPECT_EQ(dir.read("20210303_140000.txt"), QByteArray("1\ta\r\n2\tb\r\n3\tc\r\n"));
    EXPECT_FALSE(dir.exists("20210303_150000.txt"));
    EXPECT_EQ(journalBytes(), QByteArray());
}

TEST_F(PassageJournalTest, RecoveryAfterACrashBetweenFlushAndEmptyingDuplicatesNothing)
{
    record("1\ta");
    record("2\tb");
    const QByteArray journaled = journalBytes();
    writer.Timer2Timer();
    dir.write(PassageJournal::FileName, journaled); // the emptying never happened
    AppState next;
    PassageJournal(next, clock).Recover();
    EXPECT_EQ(dir.read("20210303_140000.txt"), QByteArray("1\ta\r\n2\tb\r\n"));
}

TEST_F(PassageJournalTest, ARecordCutShortByTheCrashIsDropped)
{
    dir.write(PassageJournal::FileName,
              "20210303_140000.txt\t1\tfull\n20210303_140000.txt\t2\tcut sh");
    PassageJournal(state, clock).Recover();
    EXPECT_EQ(dir.read("20210303_140000.txt"), QByteArray("1\tfull\r\n"));
}

TEST_F(PassageJournalTest, RecoveryThatCannotWriteRaisesAndKeepsTheJournal)
{
    record("1\ta");
    QDir(dir.path()).mkdir("20210303_140000.txt");
    AppState next;
    PassageJournal again(next, clock);
    EXPECT_THROW(again.Recover(), VelmoraError);
    EXPECT_EQ(journalBytes(), QByteArray("20210303_140000.txt\t1\ta\n"));
    QDir(dir.path()).rmdir("20210303_140000.txt");
    again.Recover();
    EXPECT_EQ(dir.read("20210303_140000.txt"), QByteArray("1\ta\r\n"));
}

TEST_F(PassageJournalTest, NamesInOtherEncodingsSurviveTheJournal)
{
    const QString line = QStringLiteral("1\t2021.03.03\t14:30:00.000\t1\t300\t0000-0000000042\t")
                         + QString(QChar(char16_t(0xDCFC))) + QStringLiteral("ber");
    record(line);
    PassageJournal(state, clock).Recover();
    EXPECT_EQ(dir.read("20210303_140000.txt"),
              QByteArray("1\t2021.03.03\t14:30:00.000\t1\t300\t0000-0000000042\t\xfc" "ber\r\n"));
}

TEST_F(PassageJournalTest, AJournalThatCannotBeWrittenReportsOnce)
{
    QDir(dir.path()).mkdir(PassageJournal::FileName);
    record("1\ta");
    record("2\tb");
    const QString error = journal.takeError();
    EXPECT_TRUE(error.startsWith(QStringLiteral("Cannot create file \""))) << error.toStdString();
    EXPECT_EQ(journal.takeError(), QString());
    EXPECT_EQ(state.passageLog.size(), 2); // the passages themselves are kept
}
