// SPDX-License-Identifier: Apache-2.0
#include "SettingsFile.h"

#include "IniFile.h"
#include "core/Errors.h"
#include "core/FileText.h"
#include "core/TextConversion.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <sys/stat.h>

namespace velmora {

namespace {

// Spelt as the settings files in use spell it ("RS323", not "RS232"): another name would not
// find their ports.
const QString PortsSection = QStringLiteral("RS323");
const QString ConfigSection = QStringLiteral("config");
const QString DevicesSection = QStringLiteral("devices");
const QString TagListKey = QStringLiteral("rfid_tags_list");
const QString MaxDelayKey = QStringLiteral("rfid_max_delay");
const QString ConnectAtStartKey = QStringLiteral("connect_at_start");
const QString SilentAlarmKey = QStringLiteral("silent_alarm_min");
const QString BrokerSection = QStringLiteral("mqtt");
const QString DefaultTagFileName = QStringLiteral("rfid_tags.txt");

// A missing password key and an empty one both count as no password. SaveIniFile and
// MakePrivateIfSecret both use this test to decide who may read the file.
bool HoldsPassword(const IniFile &ini)
{
    return !ini.value(BrokerSection, QStringLiteral("password")).value_or(QString()).isEmpty();
}

// The file's bytes; nullopt when there is no file or it cannot be read.
std::optional<QByteArray> readBytes(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray bytes = file.readAll();
    // readAll() returns whatever it got before an error, so without this check a partial read
    // would pass for the whole file, and SaveIniFile would write the shortened text back.
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return bytes;
}

QString portKey(int slot)
{
    return QStringLiteral("Port%1").arg(slot);
}

// "0" or "1" and nothing else; a problem for any other present value.
bool ReadSwitch(const IniFile &ini, const QString &key, const QString &ifNot, QStringList &problems)
{
    const auto value = ini.value(ConfigSection, key);
    // An absent key is the same as "0" and adds no problem. A present but empty value, or "01", is
    // reported below and leaves the switch off.
    if (!value || *value == QLatin1String("0"))
        return false;
    if (*value == QLatin1String("1"))
        return true;
    problems << QStringLiteral("[config] %1=\"%2\" is neither 0 nor 1: %3").arg(key, *value, ifNot);
    return false;
}

// Decimal digits and nothing else, a whole number of minutes; 0 when absent.
qint64 ReadMinutes(const IniFile &ini, const QString &key, const QString &ifNot,
                   QStringList &problems)
{
    const auto value = ini.value(ConfigSection, key);
    if (!value)
        return 0;
    constexpr qsizetype MostDigits = 6; // nearly two years
    // The empty check is needed because all_of is true for an empty range. The length limit is on
    // characters, not value: "999999" passes, "1000000" and "0000005" do not, and toLongLong()
    // cannot overflow. Comparing with '0' to '9' also refuses signs, spaces and the digits of
    // other scripts.
    const bool digits = !value->isEmpty() && value->size() <= MostDigits
        && std::all_of(value->begin(), value->end(),
                       [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); });
    if (digits)
        return value->toLongLong();
    problems << QStringLiteral("[config] %1=\"%2\" is not a whole number of minutes: %3")
                    .arg(key, *value, ifNot);
    return 0;
}

} // namespace

SettingsFile::SettingsFile(QString path, QString fallback)
    : m_path(std::move(path))
    , m_fallback(std::move(fallback))
{
}

// Looked up afresh at each call: the fall-back is read only while m_path does not exist. Saving
// goes to m_path, so from the first successful save on, that file is the one read.
QString SettingsFile::readPath() const
{
    if (m_fallback.isEmpty() || QFileInfo::exists(m_path))
        return m_path;
    return m_fallback;
}

QString SettingsFile::PathForExecutable(const QString &executablePath)
{
    const qsizetype nameStart = executablePath.lastIndexOf(QLatin1Char('/')) + 1;
    const qsizetype dot = executablePath.lastIndexOf(QLatin1Char('.'));
    // A dot before the name belongs to a folder and must not be cut at. In "/opt/app.d/reader" the
    // name starts at 11 and the last dot is at 8, so the whole path is kept and ".ini" added;
    // "/opt/reader.bin" becomes "/opt/reader.ini".
    const QString stem = dot >= nameStart ? executablePath.left(dot) : executablePath;
    return stem + QStringLiteral(".ini");
}

QString SettingsFile::NamePart(const QString &fileName)
{
    // The rightmost separator of the three kinds wins, whatever the platform. For
    // "C:\tags\list.txt" the colon gives 2 and the last backslash 8, leaving "list.txt". A
    // separator not found gives -1 + 1 = 0, so a bare name is returned whole.
    qsizetype cut = 0;
    for (const QChar separator : {QLatin1Char('/'), QLatin1Char('\\'), QLatin1Char(':')})
        cut = std::max(cut, fileName.lastIndexOf(separator) + 1);
    return fileName.mid(cut);
}

Settings SettingsFile::ReadIniFile() const
{
    // A missing or unreadable file reads as an empty one, so every setting takes its default and
    // nothing is raised here.
    const IniFile ini(readBytes(readPath()).value_or(QByteArray()));
    const auto text = [&ini](const QString &key) { return ini.value(PortsSection, key); };

    // A missing key gives the default; a present one that names no value gives the fall-back
    // inside the *FromText conversions.
    SerialSettings line;
    const auto baud = text(QStringLiteral("BaudRate"));
    line.baudRate = baud ? BaudRateFromText(*baud) : BaudRate::br57600;
    const auto dataBits = text(QStringLiteral("DataBits"));
    line.dataBits = dataBits ? DataBitsFromText(*dataBits) : DataBits::dbEight;
    const auto stopBits = text(QStringLiteral("StopBits"));
    line.stopBits = stopBits ? StopBitsFromText(*stopBits) : StopBits::sbOneStopBit;
    const auto parity = text(QStringLiteral("Parity"));
    line.parity = parity ? ParityFromText(*parity) : ParityBits::prNone;
    const auto flow = text(QStringLiteral("FlowControl"));
    // Custom (or unrecognised text) leaves the ports' design flow control in place.
    ApplyFlowSummary(line.flowControl, flow ? FlowControlFromText(*flow) : FlowControl::fcNone);

    Settings settings;
    // The slot number is the index itself, so entry 0 is left as it was constructed. The file has
    // one set of line settings, which each of the eight ports receives.
    for (int slot = 1; slot <= 8; ++slot) {
        PortConfig &port = settings.ports.at(static_cast<size_t>(slot));
        port.portName = text(portKey(slot)).value_or(QStringLiteral("COM%1").arg(slot));
        port.line = line;
    }
    settings.tagFileName = ini.value(ConfigSection, TagListKey).value_or(DefaultTagFileName);
    const auto delay = ini.value(ConfigSection, MaxDelayKey);
    // Absent and unparsable delays both end at the default, without an entry in problems.
    settings.maxDelayMs
        = (delay ? TryStrToInt(*delay) : std::nullopt).value_or(AppState::DefaultMaxDelayMs);
    // Keys of this program's own: read strictly, since a station nobody watches would otherwise
    // silently not record, or not warn.
    settings.connectAtStart
        = ReadSwitch(ini, ConnectAtStartKey,
                     QStringLiteral("the readers are not connected at start"), settings.problems);
    settings.silentAlarmMin = ReadMinutes(
        ini, SilentAlarmKey, QStringLiteral("no silent-reader alarm"), settings.problems);
    return settings;
}

// Works on the text already there and sets only the keys below, so the broker's section, the
// devices and the two strictly read keys are carried over. When m_path does not exist yet, they
// come from the fall-back file.
void SettingsFile::SaveIniFile(const Settings &settings) const
{
    const QString fullPath = FullFileName(m_path);
    IniFile ini;
    const QString source = readPath();
    if (QFileInfo::exists(source)) {
        // Replacing a file that could not be read would lose the lines it holds.
        const auto bytes = readBytes(source);
        if (!bytes)
            throw VelmoraError::unableToWrite(fullPath);
        ini = IniFile(*bytes);
    }

    // Port 1 speaks for all eight, as the file has room for one set; a differing line on another
    // port is not saved.
    const SerialSettings &line = settings.ports.at(1).line;
    ini.setValue(PortsSection, QStringLiteral("BaudRate"), ToText(line.baudRate));
    ini.setValue(PortsSection, QStringLiteral("DataBits"), ToText(line.dataBits));
    ini.setValue(PortsSection, QStringLiteral("StopBits"), ToText(line.stopBits));
    ini.setValue(PortsSection, QStringLiteral("Parity"), ToText(line.parity));
    ini.setValue(PortsSection, QStringLiteral("FlowControl"),
                 ToText(FlowSummary(line.flowControl)));
    for (int slot = 1; slot <= 8; ++slot)
        ini.setValue(PortsSection, portKey(slot),
                     settings.ports.at(static_cast<size_t>(slot)).portName);
    ini.setValue(ConfigSection, TagListKey, NamePart(settings.tagFileName));
    ini.setValue(ConfigSection, MaxDelayKey, QString::number(settings.maxDelayMs));

    try {
        // Asked of the merged text, not of the settings passed in, so a password carried over from
        // the fall-back file also makes the new file private.
        WriteFileAtomically(m_path, ini.toBytes(),
                            HoldsPassword(ini) ? FileAccess::OwnerOnly : FileAccess::Kept);
    } catch (const VelmoraError &) {
        throw VelmoraError::unableToWrite(fullPath);
    }
}

QString SettingsFile::MakePrivateIfSecret() const
{
    const QString path = readPath();
    const auto bytes = readBytes(path);
    const QByteArray name = QFile::encodeName(path);
    struct stat st
    {
    };
    // Nothing is done or told when the file cannot be read, holds no password or already gives
    // group and others no permission bit. Mode 0640 leaves 0040 under the mask and goes on; 0600
    // leaves 0.
    if (!bytes || !HoldsPassword(IniFile(*bytes)) || ::stat(name.constData(), &st) != 0
        || (st.st_mode & (S_IRWXG | S_IRWXO)) == 0)
        return QString();
    if (::chmod(name.constData(), S_IRUSR | S_IWUSR) != 0)
        return QStringLiteral("Settings file \"%1\" holds the broker's password and others may "
                              "read it; it could not be made private: %2")
            .arg(FullFileName(path), QString::fromLocal8Bit(std::strerror(errno)));
    // st was filled before the chmod, so the message shows the old mode, as four octal digits such
    // as 0644.
    return QStringLiteral("Settings file \"%1\" holds the broker's password: made readable by "
                          "its owner only (mode 0600, was %2)")
        .arg(FullFileName(path))
        .arg(st.st_mode & 0777, 4, 8, QLatin1Char('0'));
}

QMap<QString, QString> SettingsFile::devices() const
{
    QMap<QString, QString> out;
    const IniFile ini(readBytes(readPath()).value_or(QByteArray()));
    for (const auto &[name, path] : ini.entries(DevicesSection)) {
        // Names are folded to upper case, so "com3" and "COM3" are one device and callers must
        // look up the upper-case form. Without the contains() test, insert() would let a later
        // entry replace the earlier one.
        const QString com = name.toUpper();
        if (!com.isEmpty() && !out.contains(com)) // the first entry of a name counts
            out.insert(com, path);
    }
    return out;
}

} // namespace velmora
