// SPDX-License-Identifier: Apache-2.0
#include "storage/JournalRecovery.h"
#include "core/Errors.h"
#include "support/TempDir.h"

#include <QDir>
#include <gtest/gtest.h>
#include <ostream>

using namespace velmora;
using namespace velmora::test;

namespace {

// Checks that RecoverJournal() moves what a crash left in the journal into the hourly files. A
// record is a file name, a tab and the line itself, ended by LF; the hourly file gets the line
// alone, ended by CR LF. The tests set up a fresh folder, run the restore and then look at the
// reported errors, the kept records and the files on disk.
const QString Journal = QStringLiteral("journal.txt");

// A journal a crashed run left, the hourly files beside it, and what the restore makes of them.
struct Restore
{
    const char *name;
    QByteArray journal;
    QByteArray hourFileBefore; // 20210303_140000.txt; empty: no such file
    QByteArray hourFileAfter;
    QByteArray journalAfter;
};

void PrintTo(const Restore &c, std::ostream *os)
{
    *os << c.name;
}

class RestoreTest : public ::testing::TestWithParam<Restore>
{
protected:
    TempDir dir;
};

} // namespace

TEST_P(RestoreTest, AddsWhatTheHourFileLacksAndEmptiesTheJournal)
{
    const Restore &c = GetParam();
    dir.write(Journal, c.journal);
    // Left absent when empty, so the restore has to create the file itself.
    if (!c.hourFileBefore.isEmpty())
        dir.write("20210303_140000.txt", c.hourFileBefore);
    const JournalRecovery r = RecoverJournal(dir.path(Journal));
    EXPECT_TRUE(r.errors.isEmpty()) << r.errors.join('\n').toStdString();
    EXPECT_TRUE(r.kept.isEmpty());
    EXPECT_EQ(dir.read("20210303_140000.txt"), c.hourFileAfter);
    EXPECT_EQ(dir.read(Journal), c.journalAfter);
}

INSTANTIATE_TEST_SUITE_P(
    Journals, RestoreTest,
    ::testing::Values(Restore {"LinesGoToTheirFile",
                               "20210303_140000.txt\t1\ta\n20210303_140000.txt\t2\tb\n", "",
                               "1\ta\r\n2\tb\r\n", ""},
                      // A crash between a flush and the journal's trimming.
                      Restore {"LinesTheFileHoldsAreNotAddedTwice",
                               "20210303_140000.txt\t1\ta\n20210303_140000.txt\t2\tb\n", "1\ta\r\n",
                               "1\ta\r\n2\tb\r\n", ""},
                      Restore {"ARecordCutShortIsDropped",
                               "20210303_140000.txt\t1\tfull\n20210303_140000.txt\t2\tcut sh", "",
                               "1\tfull\r\n", ""},
                      // Only bare names of the working folder are restored.
                      Restore {"ARecordNamingAnotherFolderIsIgnored",
                               "../elsewhere.txt\t9\tx\n20210303_140000.txt\t1\ta\n", "",
                               "1\ta\r\n", ""}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(JournalRecovery, AFileThatCannotBeWrittenKeepsItsRecordsOthersAreRestored)
{
    TempDir dir;
    dir.write(Journal,
              "20210303_120000.txt\t1\tnoon\n"
              "20210303_130000.txt\t2\tone\n"
              "20210303_120000.txt\t3\tnoon again\n");
    // A folder of that name makes the write fail even for root, whom permission bits would not
    // stop.
    QDir(dir.path()).mkdir("20210303_130000.txt");
    const JournalRecovery r = RecoverJournal(dir.path(Journal));
    ASSERT_EQ(r.errors.size(), 1);
    EXPECT_TRUE(r.errors[0].contains(dir.path("20210303_130000.txt"))) << r.errors[0].toStdString();
    EXPECT_EQ(r.kept, QByteArray("20210303_130000.txt\t2\tone\n"));
    // The journal keeps just the record that failed, so a later restore can try it again.
    EXPECT_EQ(dir.read(Journal), r.kept);
    // Both records for noon arrive, in order, though the failing one stood between them.
    EXPECT_EQ(dir.read("20210303_120000.txt"), QByteArray("1\tnoon\r\n3\tnoon again\r\n"));
}

TEST(JournalRecovery, NoJournalOrAnEmptyOneRestoresNothing)
{
    TempDir dir;
    // A missing journal is no error, and the restore must not create one.
    EXPECT_TRUE(RecoverJournal(dir.path(Journal)).errors.isEmpty());
    EXPECT_FALSE(dir.exists(Journal));
    dir.write(Journal, "");
    EXPECT_TRUE(RecoverJournal(dir.path(Journal)).errors.isEmpty());
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList {Journal});
}
