// SPDX-License-Identifier: Apache-2.0
#include "SettingsFile.h"

#include "IniFile.h"
#include "core/Errors.h"
#include "core/FileText.h"
#include "core/TextConversion.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <optional>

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

// The file's bytes; nullopt when there is no file or it cannot be read.
std::optional<QByteArray> readBytes(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return bytes;
}

QString portKey(int slot)
{
    return QStringLiteral("Port%1").arg(slot);
}

} // namespace

SettingsFile::SettingsFile(QString path, QString fallback)
    : m_path(std::move(path))
    , m_fallback(std::move(fallback))
{
}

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
    const QString stem = dot >= nameStart ? executablePath.left(dot) : executablePath;
    return stem + QStringLiteral(".ini");
}

QString SettingsFile::NamePart(const QString &fileName)
{
    qsizetype cut = 0;
    for (const QChar separator : {QLatin1Char('/'), QLatin1Char('\\'), QLatin1Char(':')})
        cut = std::max(cut, fileName.lastIndexOf(separator) + 1);
    return fileName.mid(cut);
}

Settings SettingsFile::ReadIniFile() const
{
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
    for (int slot = 1; slot <= 8; ++slot) {
        PortConfig &port = settings.ports.at(static_cast<size_t>(slot));
        port.portName = text(portKey(slot)).value_or(QStringLiteral("COM%1").arg(slot));
        port.line = line;
    }
    settings.tagFileName = ini.value(ConfigSection, TagListKey).value_or(DefaultTagFileName);
    const auto delay = ini.value(ConfigSection, MaxDelayKey);
    settings.maxDelayMs
        = (delay ? TryStrToInt(*delay) : std::nullopt).value_or(AppState::DefaultMaxDelayMs);
    const auto atStart = ini.value(ConfigSection, ConnectAtStartKey);
    settings.connectAtStart = (atStart ? TryStrToInt(*atStart) : std::nullopt).value_or(0) == 1;
    const auto silent = ini.value(ConfigSection, SilentAlarmKey);
    settings.silentAlarmMin = std::max<qint64>(0, (silent ? TryStrToInt(*silent) : std::nullopt).value_or(0));
    return settings;
}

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
        const bool secret
            = !ini.value(BrokerSection, QStringLiteral("password")).value_or(QString()).isEmpty();
        WriteFileAtomically(m_path, ini.toBytes(), secret ? FileAccess::OwnerOnly : FileAccess::Kept);
    } catch (const VelmoraError &) {
        throw VelmoraError::unableToWrite(fullPath);
    }
}

QMap<QString, QString> SettingsFile::devices() const
{
    QMap<QString, QString> out;
    const IniFile ini(readBytes(readPath()).value_or(QByteArray()));
    for (const auto &[name, path] : ini.entries(DevicesSection)) {
        const QString com = name.toUpper();
        if (!com.isEmpty() && !out.contains(com)) // the first entry of a name counts
            out.insert(com, path);
    }
    return out;
}

} // namespace velmora
