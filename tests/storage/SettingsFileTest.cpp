// SPDX-License-Identifier: Apache-2.0
#include "storage/SettingsFile.h"
#include "FileSizeLimit.h"
#include "core/Errors.h"
#include "storage/IniFile.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace velmora;
using namespace velmora::test;

namespace {

// Checks how settings are read from an INI file, which value stands in for a missing or unknown
// one, and how a save changes the file without disturbing the rest. Most tests write raw bytes,
// read them into a Settings value, save it and compare the bytes or the parsed keys. The fixture
// makes a new SettingsFile for each call, so values pass from one step to the next through the
// file or a Settings value. Other tests cover failed saves, a second file to read from, and file
// permissions when a password is stored.
class SettingsFileTest : public ::testing::Test
{
protected:
    QString iniPath() const { return dir.path(QStringLiteral("velmora.ini")); }
    SettingsFile file() const { return SettingsFile(iniPath()); }
    void writeIni(const QByteArray &bytes) const
    {
        dir.write(QStringLiteral("velmora.ini"), bytes);
    }
    QByteArray readIni() const { return dir.read(QStringLiteral("velmora.ini")); }

    // Compares the eight ports, the tag file name and the delay. Other fields, such as
    // connectAtStart, silentAlarmMin and problems, are not compared, so a test that depends on
    // them must check them itself.
    static void expectSame(const Settings &a, const Settings &b)
    {
        for (int n = 1; n <= 8; ++n)
            EXPECT_TRUE(a.ports.at(n) == b.ports.at(n)) << "port " << n;
        EXPECT_EQ(a.tagFileName, b.tagFileName);
        EXPECT_EQ(a.maxDelayMs, b.maxDelayMs);
    }

    TempDir dir;
};

} // namespace

TEST_F(SettingsFileTest, WithoutAFileEverythingTakesItsDefaultAndTheFirstSaveWritesAllKeys)
{
    // No file has been written yet, so each value below is a default. Ports are numbered from 1,
    // and port n is named COMn.
    const Settings s = file().ReadIniFile();
    for (int n = 1; n <= 8; ++n) {
        const PortConfig &port = s.ports.at(n);
        EXPECT_EQ(port.portName, QStringLiteral("COM%1").arg(n));
        EXPECT_EQ(port.line.baudRate, BaudRate::br57600);
        EXPECT_EQ(port.line.dataBits, DataBits::dbEight);
        EXPECT_EQ(port.line.stopBits, StopBits::sbOneStopBit);
        EXPECT_EQ(port.line.parity, ParityBits::prNone);
        EXPECT_EQ(FlowSummary(port.line.flowControl), FlowControl::fcNone);
    }
    EXPECT_EQ(s.tagFileName, QStringLiteral("rfid_tags.txt"));
    EXPECT_EQ(s.maxDelayMs, 210);
    EXPECT_FALSE(dir.exists(QStringLiteral("velmora.ini"))) << "reading created the file";

    file().SaveIniFile(s);
    // Fixes the order of the keys, the blank line between the two sections and the plain line
    // feeds of a new file. The line settings appear once for all eight ports; only the port names
    // have a key each.
    EXPECT_EQ(readIni(),
              QByteArray("[RS323]\nBaudRate=57600\nDataBits=8\nStopBits=1\nParity=None\n"
                         "FlowControl=None\nPort1=COM1\nPort2=COM2\nPort3=COM3\n"
                         "Port4=COM4\nPort5=COM5\nPort6=COM6\nPort7=COM7\nPort8=COM8\n"
                         "\n[config]\nrfid_tags_list=rfid_tags.txt\nrfid_max_delay=210\n"));
    expectSame(file().ReadIniFile(), s);
}

// Each case: one key's text in the file (or no key at all), and what a save writes back for it,
// which shows the value it was read as.
TEST_F(SettingsFileTest, EachKeyFallsBackOneWayWhenMissingAndAnotherWhenUnrecognised)
{
    struct Case
    {
        const char *section;
        const char *key;
        // No value means that the key is left out of the file; an empty string means that the key
        // is there with nothing after the equals sign. The two can read differently: a missing
        // BaudRate gives 57600, an empty one 9600.
        std::optional<QString> inFile;
        QString writtenBack;
    };
    const QString missing = QStringLiteral("missing");
    // FlowControl shows the two fallbacks best: missing gives None, unrecognised gives Hardware,
    // and Custom counts as unrecognised there though BaudRate accepts it. Names match in any case
    // but must match whole, so Evenly is not Even. The delay also takes hexadecimal, with 0x64
    // read as 100 and $10 as 16. 2147483648 is one more than a signed 32-bit number holds and
    // falls back to 210, while 0 and -5 are kept.
    const Case cases[] = {
        {"RS323", "BaudRate", std::nullopt, "57600"},
        {"RS323", "BaudRate", "abc", "9600"},
        {"RS323", "BaudRate", "", "9600"},
        {"RS323", "BaudRate", "115200", "115200"},
        {"RS323", "BaudRate", "custom", "Custom"},
        {"RS323", "DataBits", std::nullopt, "8"},
        {"RS323", "DataBits", "9", "8"},
        {"RS323", "DataBits", "7", "7"},
        {"RS323", "StopBits", std::nullopt, "1"},
        {"RS323", "StopBits", "1.5", "1.5"},
        {"RS323", "StopBits", "1,5", "1"},
        {"RS323", "StopBits", "2", "2"},
        {"RS323", "Parity", std::nullopt, "None"},
        {"RS323", "Parity", "even", "Even"},
        {"RS323", "Parity", "Evenly", "None"},
        {"RS323", "FlowControl", std::nullopt, "None"},
        {"RS323", "FlowControl", "Custom", "Hardware"},
        {"RS323", "FlowControl", "XON", "Hardware"},
        {"RS323", "FlowControl", "", "Hardware"},
        {"RS323", "FlowControl", "software", "Software"},
        {"RS323", "FlowControl", "NONE", "None"},
        {"RS323", "Port3", std::nullopt, "COM3"},
        {"RS323", "Port3", "COM0", "COM0"},
        {"RS323", "Port3", "", ""},
        {"config", "rfid_max_delay", std::nullopt, "210"},
        {"config", "rfid_max_delay", "0x64", "100"},
        {"config", "rfid_max_delay", "$10", "16"},
        {"config", "rfid_max_delay", "fast", "210"},
        {"config", "rfid_max_delay", "", "210"},
        {"config", "rfid_max_delay", "2147483648", "210"},
        {"config", "rfid_max_delay", "-5", "-5"},
        {"config", "rfid_max_delay", "0", "0"},
        {"config", "rfid_tags_list", std::nullopt, "rfid_tags.txt"},
        {"config", "rfid_tags_list", "", ""},
        {"config", "rfid_tags_list", "lists/my tags.txt", "my tags.txt"},
    };
    for (const Case &c : cases) {
        // The file holds just the section under test with at most one key, so no other key can
        // influence the result.
        QByteArray body = QByteArray("[") + c.section + "]\n";
        if (c.inFile)
            body += QByteArray(c.key) + '=' + c.inFile->toUtf8() + '\n';
        writeIni(body);
        // The read and the save use separate SettingsFile objects; the value travels between them
        // in the Settings alone.
        file().SaveIniFile(file().ReadIniFile());
        // Parsed again instead of compared as bytes, because the save also adds the keys that were
        // missing.
        const IniFile saved(readIni());
        EXPECT_EQ(saved.value(QString::fromLatin1(c.section), QString::fromLatin1(c.key)),
                  c.writtenBack)
            << c.key << " = " << (c.inFile ? c.inFile->toStdString() : "(missing)");
    }
}

TEST_F(SettingsFileTest, FlowControlTextSetsTheFlowFieldsOfAllEightPorts)
{
    // Software control means XON/XOFF in both directions with the RTS and CTS handshake off. None
    // is the same with XON/XOFF off as well, so it is built from this one.
    ComFlowControl software;
    software.controlRTS = RtsFlowControl::rtsDisable;
    software.outCTSFlow = false;
    software.xonXoffIn = true;
    software.xonXoffOut = true;
    ComFlowControl none = software;
    none.xonXoffIn = none.xonXoffOut = false;
    // Default-constructed: the text Hardware, and any text that is not recognised, such as Custom,
    // must give exactly these fields.
    const ComFlowControl design; // rtsHandshake with CTS

    const std::pair<const char *, ComFlowControl> cases[] = {
        {"Software", software},
        {"None", none},
        {"Hardware", design},
        {"Custom", design},
    };
    for (const auto &[text, expected] : cases) {
        // Parity follows the flow control line to show that setting the flow fields leaves the
        // other line settings alone.
        writeIni(QByteArray("[RS323]\nFlowControl=") + text + "\nParity=Odd\n");
        const Settings s = file().ReadIniFile();
        for (int n = 1; n <= 8; ++n) {
            // Compares the single fields, not the summary, so a wrong RTS or CTS setting is
            // noticed too.
            EXPECT_TRUE(s.ports.at(n).line.flowControl == expected) << text << " port " << n;
            EXPECT_EQ(s.ports.at(n).line.parity, ParityBits::prOdd) << text << " port " << n;
        }
    }
}

TEST_F(SettingsFileTest, LowerCaseNamesAreFoundAndKeptWithoutAddingASecondKey)
{
    // Sections, keys and the spaces around the equals sign all differ from what the program writes
    // itself, so a save that looked for its own spelling would add second keys.
    writeIni("[rs323]\nbaudrate = 115200\nport2=COM9\n[CONFIG]\nRFID_MAX_DELAY=50\n");
    Settings s = file().ReadIniFile();
    EXPECT_EQ(s.ports.at(1).line.baudRate, BaudRate::br115200);
    EXPECT_EQ(s.ports.at(2).portName, QStringLiteral("COM9"));
    EXPECT_EQ(s.maxDelayMs, 50);

    // Only port 1 is changed, yet the shared key becomes 9600: the baud rate that is saved is that
    // of port 1.
    s.ports.at(1).line.baudRate = BaudRate::br9600;
    file().SaveIniFile(s);
    // Existing keys keep their spelling, spacing and place. Missing ones are added at the end of
    // their section in the usual order, and Port2 is left out there because port2 already stands
    // for it.
    EXPECT_EQ(readIni(),
              QByteArray("[rs323]\nbaudrate = 9600\nport2=COM9\nDataBits=8\nStopBits=1\n"
                         "Parity=None\nFlowControl=None\nPort1=COM1\nPort3=COM3\n"
                         "Port4=COM4\nPort5=COM5\nPort6=COM6\nPort7=COM7\nPort8=COM8\n"
                         "[CONFIG]\nRFID_MAX_DELAY=50\nrfid_tags_list=rfid_tags.txt\n"));
}

TEST_F(SettingsFileTest, SaveKeepsEveryOtherLineByteForByte)
{
    // Holds what a save could damage: comments, a byte that is not valid UTF-8, spaces around keys
    // and values, repeated keys, a commented-out key, sections the Settings do not cover, and a
    // last line without a line break.
    const QByteArray before = "; Velmora settings\r\n"
                              "# edited by hand \xfc\r\n"
                              "\r\n"
                              "[RS323]\r\n"
                              "  BaudRate = 57600   \r\n"
                              "Port1=COM1\r\n"
                              "port1=COM77\r\n"
                              "Port2 = COM2\r\n"
                              "; Port3=COM3\r\n"
                              "\r\n"
                              "[devices]\r\n"
                              "COM3=/dev/serial/by-id/usb-FTDI_FT232R_A1-if00-port0\r\n"
                              "com4 = /dev/pts/7\r\n"
                              "COM3=/dev/ignored\r\n"
                              "\r\n"
                              "[Unknown]\r\n"
                              "anything=goes=here\r\n"
                              "[config]\r\n"
                              "rfid_tags_list=old.txt\r\n"
                              "rfid_max_delay=210";
    writeIni(before);
    Settings s = file().ReadIniFile();
    EXPECT_EQ(s.ports.at(1).portName, QStringLiteral("COM1"))
        << "the first of repeated keys counts";
    // Three values change. The tag file is given with its full path, but only its name part,
    // new.txt, is to be saved.
    s.ports.at(1).line.baudRate = BaudRate::br9600;
    s.ports.at(2).portName = QStringLiteral("COM12");
    s.tagFileName = QStringLiteral("/home/op/lists/new.txt");
    file().SaveIniFile(s);

    // A changed value loses the spaces after it, but its key keeps the indent and the spacing
    // before the value. The second port1 stays untouched. The commented Port3 does not count as a
    // key, so a real one is added. New keys go before the blank line that ends the section and
    // take the file's CRLF, and the last line still has no line break.
    EXPECT_EQ(readIni(),
              QByteArray("; Velmora settings\r\n"
                         "# edited by hand \xfc\r\n"
                         "\r\n"
                         "[RS323]\r\n"
                         "  BaudRate = 9600\r\n"
                         "Port1=COM1\r\n"
                         "port1=COM77\r\n"
                         "Port2 = COM12\r\n"
                         "; Port3=COM3\r\n"
                         "DataBits=8\r\n"
                         "StopBits=1\r\n"
                         "Parity=None\r\n"
                         "FlowControl=None\r\n"
                         "Port3=COM3\r\n"
                         "Port4=COM4\r\n"
                         "Port5=COM5\r\n"
                         "Port6=COM6\r\n"
                         "Port7=COM7\r\n"
                         "Port8=COM8\r\n"
                         "\r\n"
                         "[devices]\r\n"
                         "COM3=/dev/serial/by-id/usb-FTDI_FT232R_A1-if00-port0\r\n"
                         "com4 = /dev/pts/7\r\n"
                         "COM3=/dev/ignored\r\n"
                         "\r\n"
                         "[Unknown]\r\n"
                         "anything=goes=here\r\n"
                         "[config]\r\n"
                         "rfid_tags_list=new.txt\r\n"
                         "rfid_max_delay=210"));

    // Device names are found in upper case, so com4 is returned as COM4. The first of the two COM3
    // lines counts, which leaves two entries from three lines.
    const QMap<QString, QString> devices = file().devices();
    EXPECT_EQ(devices.size(), 2);
    EXPECT_EQ(devices.value(QStringLiteral("COM3")),
              QStringLiteral("/dev/serial/by-id/usb-FTDI_FT232R_A1-if00-port0"));
    EXPECT_EQ(devices.value(QStringLiteral("COM4")), QStringLiteral("/dev/pts/7"));
}

TEST_F(SettingsFileTest, WhatTheProgramWritesReadsBackTheSame)
{
    Settings s;
    SerialSettings line;
    // These values differ from the defaults, so a key that was not saved or not recognised on
    // reading would show up as a difference.
    line.baudRate = BaudRate::br128000;
    line.dataBits = DataBits::dbSeven;
    line.stopBits = StopBits::sbOne5StopBits;
    line.parity = ParityBits::prSpace;
    ApplyFlowSummary(line.flowControl, FlowControl::fcSoftware);
    // The shared keys can hold one set of line settings, so all eight ports get the same one. The
    // names run from COM21 to COM28, apart from port 5 below.
    for (int n = 1; n <= 8; ++n)
        s.ports.at(n) = PortConfig {QStringLiteral("COM%1").arg(20 + n), line};
    s.ports.at(5).portName = QStringLiteral("COM0");
    // The name has a letter outside ASCII, spaces and an equals sign of its own: the value must
    // run from the first equals sign to the end of the line.
    s.tagFileName = QStringLiteral("M\u00fcller = tags.txt");
    s.maxDelayMs = -5;

    file().SaveIniFile(s);
    expectSame(file().ReadIniFile(), s);
}

TEST(SettingsFileNames, NamePartAndIniPath)
{
    // The name starts after the last slash, backslash or colon, so Windows paths are cut correctly
    // on other systems too. A path that ends in a slash has an empty name part.
    const std::pair<const char *, const char *> nameParts[] = {
        {"/home/op/lists/tags.txt", "tags.txt"},
        {"C:\\lists\\tags.txt", "tags.txt"},
        {"C:tags.txt", "tags.txt"},
        {"tags.txt", "tags.txt"},
        {"lists/", ""},
    };
    for (const auto &[in, out] : nameParts)
        EXPECT_EQ(SettingsFile::NamePart(QString::fromLatin1(in)), QString::fromLatin1(out)) << in;

    // An extension is replaced, and without one .ini is added. Only a dot in the file name counts:
    // the one in the folder v1.2 must not be taken for the start of an extension.
    const std::pair<const char *, const char *> iniPaths[] = {
        {"/opt/velmora/velmora", "/opt/velmora/velmora.ini"},
        {"/opt/velmora/velmora.bin", "/opt/velmora/velmora.ini"},
        {"/opt/v1.2/velmora", "/opt/v1.2/velmora.ini"},
    };
    for (const auto &[in, out] : iniPaths)
        EXPECT_EQ(SettingsFile::PathForExecutable(QString::fromLatin1(in)),
                  QString::fromLatin1(out));
}

TEST_F(SettingsFileTest, AFailedSaveRaisesUnableToWriteAndLeavesTheOldFile)
{
    const QString expectedPrefix = QStringLiteral("Unable to write to ");
    // Turns the outcome into text. A save that raises nothing returns a text that matches no
    // expected message, so it fails the comparison instead of passing unnoticed.
    const auto saveError = [](const SettingsFile &f) {
        try {
            f.SaveIniFile(Settings {});
        } catch (const VelmoraError &e) {
            return e.message();
        }
        return QStringLiteral("(no error)");
    };

    // A folder where the file should be: a relative name is reported with its full path.
    QDir(dir.path()).mkpath(QStringLiteral("folder.ini/inside"));
    EXPECT_EQ(saveError(SettingsFile(QStringLiteral("folder.ini"))),
              expectedPrefix + dir.path(QStringLiteral("folder.ini")));
    // The failed save must not have removed the folder or what is in it.
    EXPECT_TRUE(QFileInfo(dir.path(QStringLiteral("folder.ini/inside"))).isDir());

    const QString inMissingFolder = dir.path(QStringLiteral("no/such/velmora.ini"));
    EXPECT_EQ(saveError(SettingsFile(inMissingFolder)), expectedPrefix + inMissingFolder);
    // A save does not create missing folders, not even the first one of the path.
    EXPECT_FALSE(QFileInfo::exists(dir.path(QStringLiteral("no"))));

    // A write that fails half-way leaves the old file whole and no temporary file behind.
    const QByteArray old = "[config]\r\nrfid_max_delay=99\r\n";
    writeIni(old);
    {
        // The old file has 29 bytes, so the limit is 39. Saving the defaults adds the whole RS323
        // section and needs far more, so the write starts and then fails.
        FileSizeLimit limit(static_cast<rlim_t>(old.size()) + 10);
        EXPECT_EQ(saveError(file()), expectedPrefix + iniPath());
    }
    EXPECT_EQ(readIni(), old);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList {QStringLiteral("velmora.ini")});
}

// A copy of the program on a read-only medium keeps its settings beside it; the user's own file
// takes over once the first save has written it.
TEST_F(SettingsFileTest, AFileBesideTheExecutableIsReadUntilTheUsersOwnExists)
{
    const QByteArray beside = "[RS323]\r\nPort1=COM7\r\n[devices]\r\nCOM7=/dev/pts/3\r\n";
    dir.write(QStringLiteral("velmora.ini"), beside);
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("config")));
    const QString own = dir.path(QStringLiteral("config/velmora.ini"));
    // The first path is the user's own file, the one that is saved to. The second is read as long
    // as the first does not exist.
    const SettingsFile settings(own, iniPath());

    Settings read = settings.ReadIniFile();
    EXPECT_EQ(read.ports.at(1).portName, QStringLiteral("COM7"));
    EXPECT_EQ(settings.devices().value(QStringLiteral("COM7")), QStringLiteral("/dev/pts/3"));

    read.ports.at(2).portName = QStringLiteral("COM0");
    settings.SaveIniFile(read);
    EXPECT_EQ(readIni(), beside); // the copy's own file is never written
    // The first save starts from the content of the file beside the program, so its devices
    // section reaches the new file too, although the test changes nothing but a port name.
    const QByteArray written = dir.read(QStringLiteral("config/velmora.ini"));
    EXPECT_TRUE(written.contains("Port1=COM7")) << written.constData();
    EXPECT_TRUE(written.contains("Port2=COM0"));
    EXPECT_TRUE(written.contains("COM7=/dev/pts/3"));

    // The file beside the program now says COM5, but the user's own file exists, so both reads
    // below must still give the saved COM0 and COM7.
    writeIni("[RS323]\r\nPort1=COM5\r\n");
    EXPECT_EQ(settings.ReadIniFile().ports.at(2).portName, QStringLiteral("COM0"));
    EXPECT_EQ(settings.ReadIniFile().ports.at(1).portName, QStringLiteral("COM7"));
}

TEST_F(SettingsFileTest, AFileHoldingTheBrokersPasswordIsWrittenForItsOwnerOnly)
{
    writeIni("[mqtt]\nhost=127.0.0.1\nuser=station\npassword=p4ss\n");
    // Starts at 0644, readable by everyone, so the 0600 found after the save must come from the
    // save.
    QFile::setPermissions(iniPath(),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                              | QFileDevice::ReadOther);
    file().SaveIniFile(file().ReadIniFile());
    struct stat st
    {
    };
    ASSERT_EQ(::stat(QFile::encodeName(iniPath()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_TRUE(readIni().contains("password=p4ss"));

    // Without a password the file stays as readable as it was.
    writeIni("[config]\nconnect_at_start=1\nsilent_alarm_min=5\n");
    // Set again, because the first half of the test has narrowed the mode and the check needs a
    // file that others may read.
    QFile::setPermissions(iniPath(),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                              | QFileDevice::ReadOther);
    const Settings s = file().ReadIniFile();
    EXPECT_TRUE(s.connectAtStart);
    EXPECT_EQ(s.silentAlarmMin, 5);
    file().SaveIniFile(s);
    EXPECT_TRUE(QFile::permissions(iniPath()) & QFileDevice::ReadOther);
    EXPECT_TRUE(readIni().contains("connect_at_start=1\nsilent_alarm_min=5"));
}

namespace {

// The station's own keys are read strictly: a value the program does not take is told, and the
// key acts as if absent. The keys that came before them keep their lenient reading.
TEST_F(SettingsFileTest, TheStationsKeysTakeAValueAsWrittenOrTellWhyNot)
{
    struct Case
    {
        QByteArray lines;
        bool connectAtStart;
        qint64 silentAlarmMin;
        const char *problem; // the key a problem names, or nothing
    };
    // Absent and empty differ here: without the key nothing is told, while an empty value is a
    // problem. Spaces around the value are accepted, but a comment behind it belongs to the value
    // and makes it invalid. 0x0A is refused although the delay key accepts that notation.
    const Case cases[] = {
        {"", false, 0, nullptr},
        {"connect_at_start=1\nsilent_alarm_min=10\n", true, 10, nullptr},
        {"connect_at_start = 0 \nsilent_alarm_min= 0\n", false, 0, nullptr},
        {"connect_at_start=1     ; connect the readers\n", false, 0, "connect_at_start"},
        {"connect_at_start=yes\n", false, 0, "connect_at_start"},
        {"connect_at_start=2\n", false, 0, "connect_at_start"},
        {"connect_at_start=\n", false, 0, "connect_at_start"},
        {"silent_alarm_min=10    ; minutes\n", false, 0, "silent_alarm_min"},
        {"silent_alarm_min=-5\n", false, 0, "silent_alarm_min"},
        {"silent_alarm_min=0x0A\n", false, 0, "silent_alarm_min"},
        {"silent_alarm_min=ten\n", false, 0, "silent_alarm_min"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.lines.constData());
        // The delay in hexadecimal stands in each case, to show that a strict key next to it does
        // not change how it is read.
        writeIni("[config]\nrfid_max_delay=0x64\n" + c.lines);
        const Settings s = file().ReadIniFile();
        EXPECT_EQ(s.connectAtStart, c.connectAtStart);
        EXPECT_EQ(s.silentAlarmMin, c.silentAlarmMin);
        EXPECT_EQ(s.maxDelayMs, 100) << "the old key keeps its reading";
        if (!c.problem) {
            EXPECT_TRUE(s.problems.isEmpty()) << qPrintable(s.problems.join('\n'));
            continue;
        }
        // Exactly one problem, and it must name the key, so that the user can find the line to
        // correct.
        ASSERT_EQ(s.problems.size(), 1);
        EXPECT_TRUE(s.problems[0].contains(QString::fromLatin1(c.problem)))
            << qPrintable(s.problems[0]);
    }
}

// Returns the permission bits together with the setuid, setgid and sticky bits. A file that cannot
// be examined gives 0, which no case below expects, so the comparison then fails.
mode_t ModeOf(const QString &path)
{
    struct stat st
    {
    };
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// At start-up, not only at the next save: a kill -9 or a crash must not leave a password
// readable by others.
TEST_F(SettingsFileTest, AtStartAFileHoldingAPasswordThatOthersMayReadBecomesPrivate)
{
    struct Case
    {
        QByteArray ini;
        mode_t before;
        mode_t after;
        bool told;
    };
    // Read permission for the group alone or for others alone is enough to narrow the mode to
    // 0600. A file at 0400 is already private and must not gain write permission. A missing or
    // empty password is no secret, so such a file keeps 0644 and nothing is told.
    const Case cases[] = {
        {"[mqtt]\nhost=h\nuser=u\npassword=p4ss\n", 0644, 0600, true},
        {"[mqtt]\nhost=h\nuser=u\npassword=p4ss\n", 0640, 0600, true},
        {"[mqtt]\nhost=h\nuser=u\npassword=p4ss\n", 0604, 0600, true},
        {"[mqtt]\nhost=h\nuser=u\npassword=p4ss\n", 0600, 0600, false},
        {"[mqtt]\nhost=h\nuser=u\npassword=p4ss\n", 0400, 0400, false},
        {"[mqtt]\nhost=h\nuser=u\n", 0644, 0644, false},
        {"[mqtt]\nhost=h\nuser=u\npassword=\n", 0644, 0644, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.ini.constData());
        writeIni(c.ini);
        ASSERT_EQ(::chmod(QFile::encodeName(iniPath()).constData(), c.before), 0);
        // The returned text is the message for the user and is empty when the mode was left as it
        // was.
        const QString told = file().MakePrivateIfSecret();
        EXPECT_EQ(ModeOf(iniPath()), c.after);
        EXPECT_EQ(!told.isEmpty(), c.told) << qPrintable(told);
        if (c.told) {
            EXPECT_TRUE(told.contains(QStringLiteral("0600"))) << qPrintable(told);
            // The message may be shown or logged, so it must not contain the password itself.
            EXPECT_FALSE(told.contains(QStringLiteral("p4ss"))) << qPrintable(told);
        }
        EXPECT_EQ(readIni(), c.ini) << "the content stays as it was";
    }
    // Once is enough: the next start finds it private.
    writeIni("[mqtt]\nhost=h\nuser=u\npassword=p4ss\n");
    // Opened up once more so that the first call has something to change; the second must then
    // find 0600 and return nothing.
    ASSERT_EQ(::chmod(QFile::encodeName(iniPath()).constData(), 0644), 0);
    EXPECT_FALSE(file().MakePrivateIfSecret().isEmpty());
    EXPECT_TRUE(file().MakePrivateIfSecret().isEmpty());
}

} // namespace
