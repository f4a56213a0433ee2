// SPDX-License-Identifier: Apache-2.0
// The journal's writer thread on its own: records are opaque bytes numbered by the caller.
#include "storage/JournalWriter.h"
#include "support/TempDir.h"

#include <QDir>
#include <atomic>
#include <gtest/gtest.h>
#include <memory>

using namespace velmora;
using namespace velmora::test;

namespace {

class JournalWriterTest : public ::testing::Test
{
protected:
    QByteArray journal()
    {
        writer.waitUntilWritten();
        return dir.read(QStringLiteral("journal.txt"));
    }
    // Hands over an hourly file holding records 1..through and waits for its outcome.
    JournalWriter::FileWriteResult writeHourFile(const QByteArray &bytes, std::uint64_t through)
    {
        writer.writeHourFile(dir.path(QStringLiteral("hour.txt")), bytes, through);
        writer.waitUntilWritten();
        const auto result = writer.takeFileWriteResult();
        EXPECT_TRUE(result.has_value());
        return result.value_or(JournalWriter::FileWriteResult {QStringLiteral("no result")});
    }

    TempDir dir;
    JournalWriter writer {dir.path(QStringLiteral("journal.txt"))};
};

} // namespace

TEST_F(JournalWriterTest, RecordsGoOutWholeAndInOrderAndTheCloseWritesWhatIsStillQueued)
{
    std::atomic<unsigned> synced = 0;
    auto early = std::make_unique<JournalWriter>(dir.path(QStringLiteral("early.txt")));
    early->setSyncObserver([&](const std::vector<JournalWriter::SteadyClock::duration> &waited) {
        synced += static_cast<unsigned>(waited.size());
    });
    QByteArray expected;
    for (std::uint64_t n = 1; n <= 50; ++n) {
        const QByteArray record = "record " + QByteArray::number(n) + '\n';
        early->append(n, record);
        expected += record;
    }
    early.reset(); // no wait before: the close itself must write them
    EXPECT_EQ(dir.read(QStringLiteral("early.txt")), expected);
    EXPECT_EQ(synced.load(), 50u);
}

TEST_F(JournalWriterTest, AWrittenFileDropsItsRecordsAndKeepsAnEarlierRunsAhead)
{
    dir.write(QStringLiteral("journal.txt"), "earlier\n");
    writer.restartWith("earlier\n");
    writer.append(1, "a\n");
    writer.append(2, "b\n");
    EXPECT_EQ(journal(), QByteArray("earlier\na\nb\n"));
    EXPECT_EQ(writeHourFile("A", 1).error, QString());
    EXPECT_EQ(dir.read(QStringLiteral("hour.txt")), QByteArray("A"));
    EXPECT_EQ(journal(), QByteArray("earlier\nb\n"));
    writer.append(3, "c\n"); // appended after the rewrite, not over it
    EXPECT_EQ(journal(), QByteArray("earlier\nb\nc\n"));
}

// While the journal cannot be written its records wait in memory; those an hourly file then
// holds need not reach the journal any more.
TEST_F(JournalWriterTest, RecordsOfAWrittenFileThatNeverReachedTheJournalAreDropped)
{
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("journal.txt")));
    writer.append(1, "a\n");
    writer.append(2, "b\n");
    writer.waitUntilWritten();
    EXPECT_TRUE(writer.takeError().startsWith(QStringLiteral("Cannot create file")));
    EXPECT_EQ(writeHourFile("AB", 2).error, QString());
    ASSERT_TRUE(QDir(dir.path()).rmdir(QStringLiteral("journal.txt")));
    writer.append(3, "c\n");
    EXPECT_EQ(journal(), QByteArray("c\n"));
    EXPECT_EQ(writer.takeError(), QString());
}

TEST_F(JournalWriterTest, AFileThatCannotBeWrittenDropsNothing)
{
    writer.append(1, "a\n");
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("hour.txt")));
    EXPECT_TRUE(writeHourFile("A", 1).error.startsWith(
        QStringLiteral("Cannot create file \"%1\"").arg(dir.path(QStringLiteral("hour.txt")))));
    EXPECT_EQ(journal(), QByteArray("a\n"));
}
