// SPDX-License-Identifier: Apache-2.0
#include "tags/TagList.h"
#include "core/Errors.h"
#include "core/TagId.h"
#include "support/RecordingDisplay.h"
#include "support/TempDir.h"

#include <QDir>
#include <gtest/gtest.h>

using namespace velmora;
using namespace velmora::test;

namespace {

// Tests the tag list against real files in a temporary folder. A test typically writes bytes, has
// them loaded into the table and the recorded grid, changes the table as a reader or the operator
// would, and compares the table, the cells or the bytes of a later save. Table entries and grid
// rows count from 1. A list that failed to load, or was read only up to a NUL, is closed to
// automatic saves until it loads whole or is saved explicitly.
const QByteArray TwoTags = "0001-0000000042=Anna\r\n0002-0000000007=Bert\r\n";

class TagListTest : public ::testing::Test
{
protected:
    // The members are built before this body runs, so the bare name already resolves inside the
    // temporary folder.
    TagListTest() { state.tagFileName = QStringLiteral("rfid_tags.txt"); }

    // Everything a load may change: the table, its count and file name, the grid and the label.
    QStringList snapshot() const
    {
        QStringList out;
        for (int i = 1; i <= AppState::TagCapacity; ++i) {
            const TTag &t = state.tags.at(i);
            out << QStringLiteral("%1|%2|%3|%4|%5|%6|%7")
                       .arg(t.tagId)
                       .arg(t.idPrefix)
                       .arg(t.idNumber)
                       .arg(t.tagText, t.tagName)
                       .arg(t.passCount)
                       .arg(t.passTimeMs);
        }
        out << QString::number(state.tagCount) << state.tagFileName << display.tagFileLabel;
        // The map runs in key order, so equal grids give equal lists. A cell that was set to an
        // empty text still counts as a cell here: a load that merely blanks a new one shows up as
        // a difference.
        for (auto it = display.tagCells.cbegin(); it != display.tagCells.cend(); ++it)
            out << QStringLiteral("%1,%2=%3").arg(it.key().first).arg(it.key().second).arg(*it);
        return out;
    }
    // The error text of a load, or "(no error)".
    QString loadError(const QString &fileName)
    {
        // Catches VelmoraError alone; another exception goes on to the test and fails it.
        try {
            tags.ReadTAGFile(fileName);
        } catch (const VelmoraError &e) {
            return e.message();
        }
        return QStringLiteral("(no error)");
    }
    // Puts text in columns 0 to 3 of the rows from 1 up, so that a cell a load forgets to
    // overwrite or clear can be seen.
    void fillGrid(const QString &text)
    {
        for (int row = 1; row < display.tagRowCount(); ++row)
            for (int column = 0; column < 4; ++column)
                display.setTagCell(column, row, text);
    }

    // The order matters: dir comes first so that the working directory is set before the rest is
    // built and put back after the rest is gone, and tags comes last because it is built from
    // state and display.
    TempDir dir;
    AppState state;
    RecordingDisplay display;
    TagList tags {state, display};
};

struct Entry
{
    const char *text;
    const char *name;
    qint32 prefix;
    qint32 number;
    // The prefix times 268435456 (2^28) plus the number: 1 and 42 give 268435498, and the largest
    // pair, 4095 and 268435455, gives 2^40 - 1.
    qint64 id;
};

} // namespace

// All cases go through the same TagList, so each load after the first must also replace what the
// case before it left in the table.
TEST_F(TagListTest, LoadsEntriesTheWayTheFileWritesThem)
{
    struct Case
    {
        const char *name;
        QByteArray file;
        std::vector<Entry> entries;
    };
    // The NUL case gives its length because a plain literal would end at the NUL: 18 bytes for the
    // first line, 1 for the NUL and 18 for the second line make 37. An octal escape takes at most
    // three digits, so the "0002" after it is text.
    const Case cases[] = {
        {"comments, blank lines and lines without '=' only",
         "; a=1\r\n// b=2\r\n/c=3\r\n\r\n \t \r\nno equals sign\r\n",
         {}},
        {"the smallest and the largest identifier",
         "0001-0000000042=Anna\n4095-0268435455=Max\n",
         {{"0001-0000000042", "Anna", 1, 42, 268435498},
          {"4095-0268435455", "Max", 4095, 268435455, 1099511627775}}},
        {"blanks and tabs around key and name, several '='",
         " \t0001-0000000042 \t=\t Anna = B=C \t\r\n",
         {{"0001-0000000042", "Anna = B=C", 1, 42, 268435498}}},
        {"a short key is read whole for both parts",
         "42=short\r\n",
         {{"42", "short", 42, 42, 42LL * 268435456 + 42}}},
        {"a negative prefix is taken as it comes",
         "-001-0000000001=neg\r\n",
         {{"-001-0000000001", "neg", -1, 1, -268435455}}},
        {"equal keys give two entries, CR ends lines",
         "0001-0000000042=A\r0001-0000000042=\r",
         {{"0001-0000000042", "A", 1, 42, 268435498}, {"0001-0000000042", "", 1, 42, 268435498}}},
        {"the text ends at a NUL",
         QByteArray("0001-0000000042=A\n\0000002-0000000001=B\n", 37),
         {{"0001-0000000042", "A", 1, 42, 268435498}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        dir.write(QStringLiteral("rfid_tags.txt"), c.file);
        // Must come before the load: the rows past the last entry can only be seen to be cleared
        // if they held something.
        fillGrid(QStringLiteral("old"));
        tags.ReadTAGFile(state.tagFileName);

        // Ends the test on a wrong count, since the loop below uses the count to index the
        // expected entries.
        ASSERT_EQ(state.tagCount, static_cast<qint32>(c.entries.size()));
        for (int i = 1; i <= state.tagCount; ++i) {
            // The table counts from 1 and the vector from 0, so table entry 1 is compared with
            // element 0.
            const Entry &e = c.entries.at(i - 1);
            const TTag &t = state.tags.at(i);
            EXPECT_EQ(t.tagText, QString::fromLatin1(e.text)) << "entry " << i;
            EXPECT_EQ(t.tagName, QString::fromLatin1(e.name)) << "entry " << i;
            EXPECT_EQ(t.idPrefix, e.prefix) << "entry " << i;
            EXPECT_EQ(t.idNumber, e.number) << "entry " << i;
            EXPECT_EQ(t.tagId, e.id) << "entry " << i;
        }
        // Goes past the last entry on purpose: with 2 entries, rows 1 and 2 show key and name and
        // the others must be blank. Columns 2 and 3 are blank in all of them after a load.
        for (int row = 1; row < display.tagRowCount(); ++row) {
            const bool used = row <= state.tagCount;
            EXPECT_EQ(display.tagCell(0, row), used ? state.tags.at(row).tagText : QString());
            EXPECT_EQ(display.tagCell(1, row), used ? state.tags.at(row).tagName : QString());
            EXPECT_EQ(display.tagCell(2, row), QString());
            EXPECT_EQ(display.tagCell(3, row), QString());
        }
        EXPECT_EQ(display.tagFileLabel, QStringLiteral("TAGS File in use: rfid_tags.txt"));
    }
}

TEST_F(TagListTest, AFailedLoadChangesNothing)
{
    dir.write(QStringLiteral("rfid_tags.txt"), TwoTags);
    tags.ReadTAGFile(state.tagFileName);
    // Values that are not in the file, so a load that resets or rebuilds the table before it fails
    // cannot go unnoticed.
    state.tags.at(1).passCount = 3; // statistics gathered since
    state.tags.at(1).passTimeMs = 900;
    state.tags.at(3).tagText = QStringLiteral("0003-0000000003"); // a tag a reader reported
    state.tagCount = 3;
    // Taken after the changes above, as it is the state that each failed load below has to leave.
    const QStringList before = snapshot();

    QByteArray tooMany;
    // One entry more than the 100 that fit. The names are empty, which is allowed, so the count is
    // the one thing wrong with this file.
    for (int i = 1; i <= 101; ++i)
        tooMany += QByteArray::fromStdString(TagIdText(TagIdOf(1, i))) + "=\r\n";
    // A folder exists under its name but cannot be opened for reading as a file, which brings out
    // the open error.
    QDir(dir.path()).mkdir(QStringLiteral("folder.txt"));
    // The first two files begin with a good entry, which must not stay in the table when the
    // second line fails. '1-2' is quoted whole, so a short key is not split at its dash.
    // 2147483648 is one more than a qint32 holds.
    const std::pair<QByteArray, QString> cases[] = {
        {"0009-0000000009=ok\r\n=Anna\r\n", "'' is not a valid integer value"},
        {"0009-0000000009=ok\r\n1-2=x\r\n", "'1-2' is not a valid integer value"},
        {"0001-2147483648=x\r\n", "'2147483648' is not a valid integer value"},
        {"abcd-0000000001=x\r\n", "'abcd' is not a valid integer value"},
        {tooMany,
         QStringLiteral("Tag list file \"%1\" has more than 100 entries")
             .arg(dir.path(QStringLiteral("bad.txt")))},
    };
    for (const auto &[file, error] : cases) {
        dir.write(QStringLiteral("bad.txt"), file);
        EXPECT_EQ(loadError(QStringLiteral("bad.txt")), error);
        EXPECT_EQ(snapshot(), before) << error.toStdString();
        // The protection belongs to the file that failed, although state.tagFileName still names
        // the list loaded before.
        EXPECT_TRUE(tags.isProtected(QStringLiteral("bad.txt")));
    }

    const QString openError = loadError(QStringLiteral("folder.txt"));
    // Compares the fixed start with the full path; the reason that follows it is left open.
    EXPECT_TRUE(openError.startsWith(
        QStringLiteral("Cannot open file \"%1\". ").arg(dir.path(QStringLiteral("folder.txt")))))
        << openError.toStdString();
    EXPECT_EQ(snapshot(), before);
}

TEST_F(TagListTest, OneHundredEntriesFitAndTheGridShowsWhatItHasRowsFor)
{
    // Entry i has the number i and the name "t" plus i, so a shifted entry or row shows at once.
    QByteArray hundred;
    for (int i = 1; i <= 100; ++i)
        hundred += QByteArray::fromStdString(TagIdText(TagIdOf(1, i))) + "=t"
            + QByteArray::number(i) + "\n";
    dir.write(QStringLiteral("rfid_tags.txt"), hundred);
    tags.ReadTAGFile(state.tagFileName);
    EXPECT_EQ(state.tagCount, 100);
    EXPECT_EQ(state.tags.at(100).tagName, QStringLiteral("t100"));
    EXPECT_EQ(state.tags.at(100).idNumber, 100);
    // Row n shows entry n, and row 0 holds no entry, so the last row is one less than the row
    // count. Entries beyond it are in the table without a row.
    const int lastRow = display.tagRowCount() - 1;
    EXPECT_EQ(display.tagCell(1, lastRow), QStringLiteral("t%1").arg(lastRow));
}

TEST_F(TagListTest, AFailedLoadKeepsAutomaticSavesOffTheFileUntilItLoadsOrIsSavedExplicitly)
{
    // Two good entries and then a key that is no number: the load fails as a whole, and a save
    // from the table would lose Anna and Bert.
    const QByteArray damaged = TwoTags + "oops=\r\n";
    dir.write(QStringLiteral("rfid_tags.txt"), damaged);
    EXPECT_THROW(tags.ReadTAGFile(state.tagFileName), VelmoraError);

    // A reader reports a tag and the operator names it: the file must keep its two entries.
    state.tags.at(1).tagText = QStringLiteral("0005-0000000005");
    // The count makes entry 1 part of the list, so there is something to save and a refusal cannot
    // come from an empty table.
    state.tagCount = 1;
    tags.setTagName(1, QStringLiteral("New"));
    EXPECT_EQ(state.tags.at(1).tagName, QStringLiteral("New"));
    EXPECT_FALSE(tags.AutoSaveTAGFile(state.tagFileName));
    EXPECT_FALSE(tags.AutoSaveTAGFile(dir.path(QStringLiteral("rfid_tags.txt"))))
        << "the same file under its full name";
    // There is no folder "sub" here, so the names have to be compared as cleaned paths, not as
    // typed.
    EXPECT_FALSE(tags.AutoSaveTAGFile(QStringLiteral("./sub/../rfid_tags.txt")));
    EXPECT_EQ(dir.read(QStringLiteral("rfid_tags.txt")), damaged);

    // A failed load of another list must not lift the first file's protection.
    dir.write(QStringLiteral("other.txt"), "x-y=z\r\n");
    // This load fails too, so it protects other.txt as well and must leave the name of the current
    // list alone.
    EXPECT_THROW(tags.LoadRFIDlist(dir.path(QStringLiteral("other.txt"))), VelmoraError);
    EXPECT_EQ(state.tagFileName, QStringLiteral("rfid_tags.txt"));
    EXPECT_FALSE(tags.AutoSaveTAGFile(state.tagFileName));
    EXPECT_EQ(dir.read(QStringLiteral("rfid_tags.txt")), damaged);

    // The operator's explicit save replaces the file and lifts its protection.
    tags.SaveTAGFile(QStringLiteral("other.txt"));
    // Protected under its full name and saved under its bare one, so the lifting has to match the
    // two as well.
    EXPECT_EQ(dir.read(QStringLiteral("other.txt")), QByteArray("0005-0000000005=New\r\n"));
    EXPECT_FALSE(tags.isProtected(QStringLiteral("other.txt")));

    // Once repaired and loaded, automatic saves go to the file again.
    dir.write(QStringLiteral("rfid_tags.txt"), TwoTags);
    tags.ReadTAGFile(state.tagFileName);
    EXPECT_TRUE(tags.AutoSaveTAGFile(state.tagFileName));
    EXPECT_FALSE(tags.isProtected(state.tagFileName));
}

// A text file is read up to its first NUL; the names after it are not in the table, so no
// automatic save may write the table over them. It is said once, at the load.
TEST_F(TagListTest, AListReadUpToANulIsKeptAsItIsAndSaidOnce)
{
    // The NUL is added as a byte of its own, because a literal converted to a QByteArray ends at
    // its first NUL. It falls inside the second name, which is therefore cut to "Be", and Cleo's
    // line lies behind it.
    const QByteArray withNul = QByteArray("0001-0000000042=Anna\r\n0002-0000000007=Be")
        + QByteArray(1, '\0') + "rt\r\n0003-0000000003=Cleo\r\n";
    dir.write(QStringLiteral("rfid_tags.txt"), withNul);
    tags.ReadTAGFile(state.tagFileName);
    EXPECT_EQ(state.tagCount, 2);
    EXPECT_EQ(state.tags.at(2).tagName, QStringLiteral("Be"));
    // Taking the notice also clears it, so the second call below gets an empty text.
    const QString notice = tags.takeNotice();
    EXPECT_TRUE(notice.contains(QStringLiteral("NUL"))) << qPrintable(notice);
    EXPECT_TRUE(notice.contains(QStringLiteral("rfid_tags.txt"))) << qPrintable(notice);
    EXPECT_TRUE(tags.takeNotice().isEmpty()) << "said once";

    // A name edit and the close's save leave it alone.
    tags.setTagName(1, QStringLiteral("Anne"));
    EXPECT_FALSE(tags.AutoSaveTAGFile(state.tagFileName));
    EXPECT_EQ(dir.read(QStringLiteral("rfid_tags.txt")), withNul);
    // The refused save adds no new notice; otherwise each name edit would repeat the message.
    EXPECT_TRUE(tags.takeNotice().isEmpty());

    // The operator's explicit save replaces it; after that, automatic saves go to it again.
    tags.SaveTAGFile(state.tagFileName);
    // Cleo is gone and Bert stays "Be": an explicit save writes the table as it is, and the part
    // behind the NUL was never in it.
    EXPECT_EQ(dir.read(QStringLiteral("rfid_tags.txt")),
              QByteArray("0001-0000000042=Anne\r\n0002-0000000007=Be\r\n"));
    EXPECT_TRUE(tags.AutoSaveTAGFile(state.tagFileName));

    // A list without a NUL, loaded after one with it, is saved as usual.
    dir.write(QStringLiteral("rfid_tags.txt"), withNul);
    tags.ReadTAGFile(state.tagFileName);
    dir.write(QStringLiteral("rfid_tags.txt"), TwoTags);
    tags.ReadTAGFile(state.tagFileName);
    EXPECT_TRUE(tags.AutoSaveTAGFile(state.tagFileName));
}

TEST_F(TagListTest, SaveWritesOnlyTheEntriesEachEndingInCrLf)
{
    // The comments, the blank line and the blanks around key and name are there to be lost, and
    // the bare LF line ends to become CR LF.
    dir.write(QStringLiteral("rfid_tags.txt"),
              "; list\r\n\r\n  0001-0000000042 = Anna = B \n0002-0000000002=\n// x=y\n");
    tags.ReadTAGFile(state.tagFileName);
    state.tags.at(3).tagText = QStringLiteral("0003-0000000003"); // appended by a passage
    // Lies between two entries with keys, so the save must skip it and go on to entry 5 instead of
    // stopping there.
    state.tags.at(4).tagName = QStringLiteral("no key"); // never written
    state.tags.at(5).tagText = QStringLiteral("0005-0000000005");
    state.tags.at(5).tagName = QStringLiteral("\tEve ");
    // The save goes by this count, so it has to cover entry 5, whose name loses its tab and blank
    // on the way out.
    state.tagCount = 5;
    tags.SaveTAGFile(state.tagFileName);
    EXPECT_EQ(dir.read(QStringLiteral("rfid_tags.txt")),
              QByteArray("0001-0000000042=Anna = B\r\n0002-0000000002=\r\n0003-0000000003=\r\n"
                         "0005-0000000005=Eve\r\n"));

    // With no entries left, the save empties the file instead of leaving the old list in it.
    tags.ResetTags();
    EXPECT_EQ(state.tags.at(1).tagText, QString());
    tags.SaveTAGFile(state.tagFileName);
    EXPECT_EQ(dir.read(QStringLiteral("rfid_tags.txt")), QByteArray());
}

TEST_F(TagListTest, NamesInAnyEncodingSurviveALoadAndASave)
{
    // Mixes encodings in one file: byte FC alone and byte FF are not valid UTF-8, while C3 BC is a
    // UTF-8 "ü". The bytes have to come back unchanged, so a decoding that puts a replacement
    // character for the bad ones would fail.
    const QByteArray bytes = "0001-0000000042=M\xfcller\r\n0002-0000000002=Z\xc3\xbcrich \xff\r\n";
    dir.write(QStringLiteral("rfid_tags.txt"), bytes);
    tags.ReadTAGFile(state.tagFileName);
    // Stops before the blank and the FF byte, whose look in the table is left open.
    EXPECT_EQ(state.tags.at(2).tagName.left(6), QStringLiteral("Z\u00fcrich"));
    tags.SaveTAGFile(state.tagFileName);
    EXPECT_EQ(dir.read(QStringLiteral("rfid_tags.txt")), bytes);
}

TEST_F(TagListTest, EveryNameEditRewritesTheFile)
{
    dir.write(QStringLiteral("rfid_tags.txt"), TwoTags);
    tags.ReadTAGFile(state.tagFileName);
    const auto file = [this] { return dir.read(QStringLiteral("rfid_tags.txt")); };

    // One call for each key typed. The file is compared inside the loop, so a save put off until
    // the last edit would fail at "B".
    for (const char *typed : {"B", "Bo", "Bob"}) {
        tags.setTagName(2, QString::fromLatin1(typed));
        EXPECT_EQ(file(), "0001-0000000042=Anna\r\n0002-0000000007=" + QByteArray(typed) + "\r\n");
    }

    // A name leaves the key as it is.
    tags.setTagName(1, QStringLiteral("Ann"));
    EXPECT_EQ(state.tags.at(1).tagText, QStringLiteral("0001-0000000042"));
    EXPECT_EQ(file(), QByteArray("0001-0000000042=Ann\r\n0002-0000000007=Bob\r\n"));

    // A row without an entry keeps the name in the table only.
    tags.setTagName(3, QStringLiteral("Carl"));
    EXPECT_EQ(state.tags.at(3).tagName, QStringLiteral("Carl"));
    EXPECT_EQ(state.tagCount, 2);
    EXPECT_FALSE(file().contains("Carl"));

    // Rows outside the table do nothing at all.
    QFile::remove(dir.path(QStringLiteral("rfid_tags.txt")));
    tags.setTagName(0, QStringLiteral("x"));
    // One past the last entry. Index 0 does exist in the table but is not an entry, hence the
    // check that its name stays empty.
    tags.setTagName(AppState::TagCapacity + 1, QStringLiteral("x"));
    EXPECT_FALSE(dir.exists(QStringLiteral("rfid_tags.txt")));
    EXPECT_EQ(state.tags.at(0).tagName, QString());
}

TEST_F(TagListTest, MenuLoadTakesTheFullNameAndMenuSaveTheBareName)
{
    // Has to exist before the write below, which creates a file but not its folder.
    QDir(dir.path()).mkdir(QStringLiteral("lists"));
    const QString chosen = dir.path(QStringLiteral("lists/mine.txt"));

    const QStringList before = snapshot();
    EXPECT_FALSE(tags.LoadRFIDlist(chosen)) << "a name that does not exist";
    // A folder is turned down with false here, whereas ReadTAGFile throws for one.
    EXPECT_FALSE(tags.LoadRFIDlist(dir.path(QStringLiteral("lists"))));
    EXPECT_EQ(snapshot(), before);

    dir.write(QStringLiteral("lists/mine.txt"), TwoTags);
    EXPECT_TRUE(tags.LoadRFIDlist(chosen));
    EXPECT_EQ(state.tagFileName, chosen);
    EXPECT_EQ(display.tagFileLabel, QStringLiteral("TAGS File in use: ") + chosen);
    EXPECT_EQ(state.tagCount, 2);

    // Only the last part of the chosen name is used, so the list lands in the working directory
    // and becomes the current one under "copy.txt".
    tags.SaveRFIDlist(dir.path(QStringLiteral("lists/copy.txt")));
    EXPECT_EQ(state.tagFileName, QStringLiteral("copy.txt"));
    // Equal byte for byte because TwoTags is already in the form a save writes: trimmed, with CR
    // LF ends.
    EXPECT_EQ(dir.read(QStringLiteral("copy.txt")), TwoTags);
    EXPECT_FALSE(dir.exists(QStringLiteral("lists/copy.txt")));
}
