// SPDX-License-Identifier: Apache-2.0
#include "reader-sim/DevicesSection.h"

#include "bench/DevicesSection.h"

#include "storage/SettingsFile.h"
#include "support/TempDir.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace velmora::sim;

namespace {

// Position in the list decides the key: the first path becomes COM1, the second COM2. The expected
// texts below spell out these two lines by hand.
const QList<QByteArray> kPts = {"/dev/pts/5", "/dev/pts/6"};

} // namespace

// Each case compares the whole output with the expected bytes, so a lost trailing blank, a changed
// line ending or a reformatted comment outside the section fails too. What gets replaced is the
// section's body: in the middle case the old entries and "; old note" go, while the header keeps
// its spelling "[Devices]" and the blank line before "[config]" stays.
TEST(DevicesSection, ReplacesOrAddsTheSectionAndKeepsEveryOtherByte)
{
    struct Case
    {
        const char *name;
        // Bytes rather than QString, because a settings file need not be UTF-8: the lone 0xE9 in
        // "caf\xE9.txt" is not valid UTF-8 and would not survive decoding and encoding again.
        QByteArray before;
        QByteArray after;
    } cases[] = {
        {"new file", "", "[devices]\nCOM1=/dev/pts/5\nCOM2=/dev/pts/6\n"},
        {"appended in the file's line ending after a last line without one",
         "[RS323]\r\nPort1=COM1",
         "[RS323]\r\nPort1=COM1\r\n\r\n[devices]\r\nCOM1=/dev/pts/5\r\nCOM2=/dev/pts/6\r\n"},
        {"replaced in the middle, any case, other lines untouched",
         "; kept \t\n[RS323]\nPort1=COM1  \nBaudRate=57600\n\n[Devices]\nCOM1=/dev/ttyUSB0\n"
         "COM3=/dev/pts/9\n; old note\n\n[config]\nrfid_tags_list=caf\xE9.txt\n",
         "; kept \t\n[RS323]\nPort1=COM1  \nBaudRate=57600\n\n[Devices]\nCOM1=/dev/pts/5\n"
         "COM2=/dev/pts/6\n\n[config]\nrfid_tags_list=caf\xE9.txt\n"},
        {"replaced at the end of a file without a last line end",
         "[config]\nx=1\n[devices]\nCOM1=old",
         "[config]\nx=1\n[devices]\nCOM1=/dev/pts/5\nCOM2=/dev/pts/6\n"},
        {"header as the very last bytes", "[config]\r\nx=1\r\n[devices]",
         "[config]\r\nx=1\r\n[devices]\r\nCOM1=/dev/pts/5\r\nCOM2=/dev/pts/6\r\n"},
        {"repeated sections dropped so only the new mapping counts",
         "[devices]\nCOM1=a\n[config]\nx=1\n[ devices ]\nCOM2=b\n\n[other]\ny=2\n",
         "[devices]\nCOM1=/dev/pts/5\nCOM2=/dev/pts/6\n[config]\nx=1\n\n[other]\ny=2\n"},
        {"a byte order mark does not hide the section on the first line",
         "\xEF\xBB\xBF[devices]\nCOM1=old\n[config]\n",
         "\xEF\xBB\xBF[devices]\nCOM1=/dev/pts/5\nCOM2=/dev/pts/6\n[config]\n"},
        {"every repeated section dropped, one right after another",
         "[devices]\nCOM1=a\n[DEVICES]\nCOM2=b\n[devices]\nCOM3=c\n",
         "[devices]\nCOM1=/dev/pts/5\nCOM2=/dev/pts/6\n"},
        {"a key that only looks like the section stays", "[config]\ndevices=3\n",
         "[config]\ndevices=3\n\n[devices]\nCOM1=/dev/pts/5\n"
         "COM2=/dev/pts/6\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // First pass from the bytes as they stand; a new or appended section takes the line ending
        // already used in the file, and LF when the file is empty.
        EXPECT_EQ(UpdateDevicesSection(c.before, kPts), c.after);
        // Running the simulator again (other terminals) replaces, never piles up.
        EXPECT_EQ(UpdateDevicesSection(UpdateDevicesSection(c.before, {"/dev/pts/1"}), kPts),
                  c.after);
    }
}

// Covers the path through the disk: the file is written by the simulator's function, then read
// back both as raw bytes and through the settings class.
TEST(DevicesSection, WritesTheFileAndTheProgramReadsTheMapping)
{
    velmora::test::TempDir dir;
    const QString ini = dir.path(QStringLiteral("velmora.ini"));
    // CR LF endings here show that the appended section follows the file's style on disk as well
    // as in memory.
    dir.write(QStringLiteral("velmora.ini"), "[config]\r\nrfid_max_delay=150\r\n");
    // An empty optional means success; a failure comes back as the message text.
    EXPECT_EQ(WriteDevicesFile(ini, kPts), std::nullopt);
    EXPECT_EQ(dir.read(QStringLiteral("velmora.ini")),
              "[config]\r\nrfid_max_delay=150\r\n\r\n[devices]\r\nCOM1=/dev/pts/5\r\n"
              "COM2=/dev/pts/6\r\n");
    // Velmora's own settings reader sees the new terminals and the rest as before.
    const velmora::SettingsFile settings(ini);
    // Comparing the whole map also catches an entry too many, not just a wrong path.
    const QMap<QString, QString> expected {{"COM1", "/dev/pts/5"}, {"COM2", "/dev/pts/6"}};
    EXPECT_EQ(settings.devices(), expected);
    EXPECT_EQ(settings.ReadIniFile().maxDelayMs, 150);

    // This file does not exist beforehand, so it is created with LF endings, and one terminal
    // yields COM1 alone with no empty COM2 line.
    EXPECT_EQ(WriteDevicesFile(dir.path(QStringLiteral("new.ini")), {"/dev/pts/7"}), std::nullopt);
    EXPECT_EQ(dir.read(QStringLiteral("new.ini")), "[devices]\nCOM1=/dev/pts/7\n");

    // The folder "no/such" does not exist, so the file cannot be created and the call has to
    // report it.
    const auto error = WriteDevicesFile(dir.path(QStringLiteral("no/such/folder.ini")), kPts);
    // The next line reads through the optional, which is undefined when it is empty, so the test
    // must stop here.
    ASSERT_TRUE(error.has_value());
    EXPECT_TRUE(error->startsWith(QLatin1String("Cannot create file \""))) << error->toStdString();
}

// The bench programs read the section without Qt; they must attach to the terminals the program
// itself would open for the same file.
TEST(DevicesSection, BenchReaderSeesWhatTheProgramSees)
{
    // There is no expected mapping in these cases: the program's own reader supplies it, so each
    // text only has to contain something both readers must interpret alike.
    struct Case
    {
        const char *name;
        QByteArray ini;
    } cases[] = {
        {"plain", "[devices]\nCOM1=/dev/pts/5\nCOM2=/dev/pts/6\n"},
        {"name in another case, blanks inside the brackets, text after them",
         "[RS323]\nPort1=COM1\n[ Devices ] ; from the simulator\nCOM1=/dev/pts/5\n"},
        {"blanks around keys and values, key in lower case", "[devices]\n  com2 =\t/dev/pts/6 \n"},
        {"CR LF, lone CR and a byte order mark",
         "\xEF\xBB\xBF[devices]\r\nCOM1=/dev/pts/5\rCOM3=/dev/pts/7\r\n"},
        {"comments are not entries", "[devices]\n; COM1=/dev/pts/1\n# COM2=/dev/pts/2\nCOM3=x\n"},
        {"the first section and the first entry of a name count",
         "[devices]\nCOM1=/dev/pts/5\nCOM1=/dev/pts/9\n[config]\nCOM2=/dev/pts/8\n"
         "[devices]\nCOM2=/dev/pts/7\n"},
        {"a key before any section, a header without its bracket",
         "COM1=/dev/pts/1\n[devices\nCOM2=/dev/pts/2\n[devices]\nCOM4=/dev/pts/4\n"},
        {"names that only look like a slot", "[devices]\nCOM01=a\nCOM9=b\nCOM=c\nCOM8=d\n"},
    };
    velmora::test::TempDir dir;
    const QString ini = dir.path(QStringLiteral("velmora.ini"));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The same path is overwritten for each case, and both readers are run afresh after the
        // write.
        dir.write(QStringLiteral("velmora.ini"), c.ini);
        const QMap<QString, QString> program = velmora::SettingsFile(ini).devices();
        // Without this, two readers that both found nothing would agree and the case would prove
        // nothing.
        ASSERT_FALSE(program.isEmpty());
        // The result is indexed by COM number, so entry 1 is COM1 and entry 0 belongs to no slot
        // and must stay empty.
        const auto bench = DevicesOf<8>(QFile::encodeName(ini).constData());
        EXPECT_TRUE(bench[0].empty());
        for (int n = 1; n <= 8; ++n) {
            SCOPED_TRACE(n);
            // A key the program does not have gives an empty string, so the bench must leave that
            // slot empty too. With "COM01=a" and "COM8=d", for example, slot 1 must not pick up
            // "a" while slot 8 holds "d".
            EXPECT_EQ(QString::fromStdString(bench[std::size_t(n)]),
                      program.value(QStringLiteral("COM%1").arg(n)));
        }
    }
}
