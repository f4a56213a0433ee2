// SPDX-License-Identifier: Apache-2.0
#include "storage/PassageLogWriter.h"
#include "FileSizeLimit.h"
#include "core/Errors.h"
#include "storage/PassageJournal.h"
#include "support/FakeClock.h"
#include "support/TempDir.h"

#include <QDir>
#include <gtest/gtest.h>

using namespace velmora;
using namespace velmora::test;

namespace {

// Checks when the hourly log is written, which name it gets and what stays in memory when a write
// fails. The fixture's append changes the shared AppState; tickAt then moves the fake clock,
// starts a flush, waits for the journal and collects the result. The tests compare that state with
// the files on disk. The set-aside tests prepare old files first and compare the names left
// afterwards. The writer is handed no folder, so its files are expected in the temporary folder
// made last.
QDateTime at(int hour, int minute, int second = 0)
{
    return QDateTime(QDate(2021, 3, 3), QTime(hour, minute, second));
}

QStringList filesIn(const TempDir &dir)
{
    QStringList names = QDir(dir.path()).entryList(QDir::Files, QDir::Name);
    return names;
}

class PassageLogWriterTest : public ::testing::Test
{
protected:
    // Does not call passageRecorded, so the journal holds no record of these lines and the tests
    // see the hourly file alone.
    void append(const QString &line)
    {
        state.passageLog.append(line);
        state.logDirty = true;
    }
    // The minute's flush, and the tick that collects its end once the writer thread is done.
    void tickAt(const QDateTime &t)
    {
        clock.setNow(t);
        writer.flush();
        // The file is written on another thread. Without this wait, collect could run before the
        // write has ended, and the checks would depend on timing. A failed write is raised by
        // collect, so tickAt can throw.
        journal.waitUntilWritten();
        writer.collect();
    }

    TempDir dir;
    AppState state;
    FakeClock clock {10'000'000, at(14, 0, 0)};
    // The lambda uses writer, which is constructed after the journal, so it must not be called
    // before the next member exists.
    PassageJournal journal {[this] { return writer.fileForLine(); }};
    PassageLogWriter writer {state, clock, journal};
};

// Returns the given times one per call, then stays at the last.
class SteppingClock final : public Clock
{
public:
    explicit SteppingClock(QList<QDateTime> times)
        : m_times(std::move(times))
    {
    }
    qint64 counter() const override { return 0; }
    qint64 frequency() const override { return 1000; }
    QDateTime now() const override
    {
        // With three times, calls 0, 1 and 2 return them in turn and later calls repeat the third.
        // The list must not be empty, or the index would be -1.
        const QDateTime t = m_times.at(std::min<qsizetype>(m_calls, m_times.size() - 1));
        ++m_calls;
        return t;
    }

private:
    QList<QDateTime> m_times;
    mutable qsizetype m_calls = 0;
};

} // namespace

TEST(PassageLogNames, HourAndSetAsideNames)
{
    EXPECT_EQ(PassageLogWriter::HourFileName(at(14, 37)), QStringLiteral("20210303_140000.txt"));
    EXPECT_EQ(PassageLogWriter::HourFileName(at(0, 5)), QStringLiteral("20210303_000000.txt"));
    EXPECT_EQ(PassageLogWriter::HourFileName(at(23, 59, 59)),
              QStringLiteral("20210303_230000.txt"));
    // The number is padded to at least three digits, not cut to them: 42 gives 042, while 1000
    // keeps its four.
    const std::pair<int, const char *> setAside[] = {
        {1, "20210303_140000_001.txt"},
        {42, "20210303_140000_042.txt"},
        {999, "20210303_140000_999.txt"},
        {1000, "20210303_140000_1000.txt"},
    };
    for (const auto &[k, name] : setAside)
        EXPECT_EQ(PassageLogWriter::SetAsideFileName(at(14, 5), k), QString::fromLatin1(name)) << k;
}

TEST_F(PassageLogWriterTest, SetAsideTakesTheLowestFreeNumber)
{
    struct Case
    {
        const char *name;
        QStringList before;
        QStringList after;
        const char *hourFileMovedTo; // nullptr: no hour file
    };
    QStringList allUpTo999;
    for (int k = 1; k <= 999; ++k)
        allUpTo999 << PassageLogWriter::SetAsideFileName(at(14, 5), k);
    const Case cases[] = {
        {"next after 001 and 002",
         {"20210303_140000.txt", "20210303_140000_001.txt", "20210303_140000_002.txt"},
         {"20210303_140000_001.txt", "20210303_140000_002.txt", "20210303_140000_003.txt"},
         "20210303_140000_003.txt"},
        {"a gap at 001 is filled",
         {"20210303_140000.txt", "20210303_140000_002.txt"},
         {"20210303_140000_001.txt", "20210303_140000_002.txt"},
         "20210303_140000_001.txt"},
        {"only earlier hours: nothing moves",
         {"20210303_130000.txt", "20210302_140000.txt"},
         {"20210302_140000.txt", "20210303_130000.txt"},
         nullptr},
        {"after 999 comes 1000", QStringList {"20210303_140000.txt"} + allUpTo999,
         allUpTo999 + QStringList {"20210303_140000_1000.txt"}, "20210303_140000_1000.txt"},
    };
    for (const Case &c : cases) {
        TempDir caseDir;
        // Each file holds its own original name, so reading the moved file proves where it came
        // from.
        for (const QString &name : c.before)
            caseDir.write(name, name.toLatin1());
        clock.setNow(at(14, 5));
        writer.SetAside();
        // The listing is ordered by name, not by number: 1000 sorts between 100 and 101, because
        // the dot comes before the digit 0.
        QStringList expected = c.after;
        expected.sort();
        EXPECT_EQ(filesIn(caseDir), expected) << c.name;
        if (c.hourFileMovedTo) {
            EXPECT_EQ(caseDir.read(QString::fromLatin1(c.hourFileMovedTo)),
                      QByteArray("20210303_140000.txt"))
                << c.name;
        }
    }
}

TEST_F(PassageLogWriterTest, SetAsideReadsTheClockForEveryCandidate)
{
    dir.write(QStringLiteral("20210303_140000.txt"), "old run");
    dir.write(QStringLiteral("20210303_140000_001.txt"), "older run");
    // The hour turns between the first and the second candidate.
    const SteppingClock stepping({at(14, 59, 59), at(14, 59, 59), at(15, 0, 0)});
    // The first reading names the file to move, 140000. The second gives candidate 140000_001,
    // which is taken. The third falls in the next hour and gives 150000_002: the hour changes, but
    // the count goes on.
    PassageLogWriter(state, stepping, journal).SetAside();
    EXPECT_EQ(filesIn(dir), (QStringList {"20210303_140000_001.txt", "20210303_150000_002.txt"}));
    EXPECT_EQ(dir.read(QStringLiteral("20210303_150000_002.txt")), QByteArray("old run"));
}

TEST_F(PassageLogWriterTest, FlushWritesTheHoursLinesAndRotatesAfterTheHourTurned)
{
    append(QStringLiteral("1\tfirst"));
    tickAt(at(14, 0, 30));
    EXPECT_EQ(state.logFileName, QStringLiteral("20210303_140000.txt"));
    EXPECT_FALSE(state.logDirty);

    tickAt(at(14, 59, 30)); // nothing new: nothing written
    EXPECT_EQ(filesIn(dir), QStringList {"20210303_140000.txt"});

    append(QStringLiteral("2\tat 14:59:50"));
    append(QStringLiteral("3\tat 15:00:10"));
    // The file is the one named by the last flush, whatever the time of a line, so the line of
    // 15:00:10 still goes to 140000. Only after that write is the list emptied and the name moved
    // to 150000.
    tickAt(at(15, 0, 30));
    EXPECT_EQ(dir.read(QStringLiteral("20210303_140000.txt")),
              QByteArray("1\tfirst\r\n2\tat 14:59:50\r\n3\tat 15:00:10\r\n"));
    EXPECT_EQ(filesIn(dir), QStringList {"20210303_140000.txt"});
    EXPECT_TRUE(state.passageLog.isEmpty());
    EXPECT_EQ(state.logFileName, QStringLiteral("20210303_150000.txt"));
    EXPECT_FALSE(state.logDirty);

    tickAt(at(15, 1, 30));
    EXPECT_FALSE(dir.exists(QStringLiteral("20210303_150000.txt")));

    // Lines after a quiet stretch land in the last file written.
    append(QStringLiteral("4\tlater"));
    // The name chosen at 15:00:30 still holds, though two hours have passed. The write then moves
    // it straight to 170000, without a file for 16 o'clock.
    tickAt(at(17, 10, 30));
    EXPECT_EQ(dir.read(QStringLiteral("20210303_150000.txt")), QByteArray("4\tlater\r\n"));
    EXPECT_EQ(state.logFileName, QStringLiteral("20210303_170000.txt"));
}

TEST_F(PassageLogWriterTest, NothingIsWrittenWhenNotDirtyOrAfterTheLogWasReleased)
{
    // Set without the dirty flag: a flush goes by the flag, not by the list, and does not choose a
    // file name either.
    state.passageLog = {QStringLiteral("1\tline")};
    tickAt(at(14, 1));
    EXPECT_TRUE(filesIn(dir).isEmpty());
    EXPECT_TRUE(state.logFileName.isEmpty());

    append(QStringLiteral("2\tline"));
    state.passageLogReleased = true;
    tickAt(at(14, 2));
    EXPECT_TRUE(filesIn(dir).isEmpty());
    EXPECT_TRUE(state.logDirty);
}

TEST_F(PassageLogWriterTest, AFailedFlushKeepsLinesAndDirtyFlagAndTheNextOneSucceeds)
{
    // A folder in the place of the hour's file.
    QDir(dir.path()).mkdir(QStringLiteral("20210303_140000.txt"));
    append(QStringLiteral("1\tkept"));
    try {
        tickAt(at(14, 10));
        FAIL() << "the flush wrote over a folder";
    } catch (const VelmoraError &e) {
        EXPECT_TRUE(
            e.message().startsWith(QStringLiteral("Cannot create file \"%1\". ")
                                       .arg(dir.path(QStringLiteral("20210303_140000.txt")))))
            << e.message().toStdString();
    }
    EXPECT_EQ(state.passageLog, QStringList {"1\tkept"});
    EXPECT_TRUE(state.logDirty);
    // The name is kept although the write failed, so the retries below aim at the same file even
    // after the hour has turned.
    EXPECT_EQ(state.logFileName, QStringLiteral("20210303_140000.txt"));

    // Still failing across the hour: no rotation, the list stays for the old file.
    append(QStringLiteral("2\tkept"));
    EXPECT_THROW(tickAt(at(15, 0, 30)), VelmoraError);
    EXPECT_EQ(state.passageLog.size(), 2);
    EXPECT_EQ(state.logFileName, QStringLiteral("20210303_140000.txt"));

    QDir(dir.path()).rmdir(QStringLiteral("20210303_140000.txt"));
    tickAt(at(15, 1, 30));
    EXPECT_EQ(dir.read(QStringLiteral("20210303_140000.txt")),
              QByteArray("1\tkept\r\n2\tkept\r\n"));
    EXPECT_TRUE(state.passageLog.isEmpty());
    EXPECT_FALSE(state.logDirty);
    EXPECT_EQ(state.logFileName, QStringLiteral("20210303_150000.txt"));
}

TEST_F(PassageLogWriterTest, AFlushThatFailsHalfWayLeavesThePreviousFileWhole)
{
    append(QStringLiteral("1\tshort"));
    tickAt(at(14, 10));
    const QByteArray written = dir.read(QStringLiteral("20210303_140000.txt"));

    append(QString(4096, QLatin1Char('x')));
    {
        // The long line alone needs 4096 bytes, so the write breaks off at 1024. The inner block
        // lifts the limit again before the checks.
        FileSizeLimit limit(1024);
        EXPECT_THROW(tickAt(at(14, 11)), VelmoraError);
    }
    EXPECT_EQ(dir.read(QStringLiteral("20210303_140000.txt")), written);
    EXPECT_EQ(filesIn(dir), QStringList {"20210303_140000.txt"}) << "a temporary file was left";
    EXPECT_TRUE(state.logDirty);
    EXPECT_EQ(state.passageLog.size(), 2);
}
