// SPDX-License-Identifier: Apache-2.0
#include "PortMap.h"

#include <QRegularExpression>

namespace velmora {

namespace {

// Default device families, 32 numbers each, in COM-number order.
struct Family
{
    int firstCom;
    const char *prefix;
};
// The ranges must stay adjacent and apart: 1-32, 33-64, 65-96. A new prefix also has to go into
// the pattern in comNameFor, or its devices get no name back.
constexpr Family Families[] = {{1, "/dev/ttyS"}, {33, "/dev/ttyUSB"}, {65, "/dev/ttyACM"}};
constexpr int FamilySize = 32;

} // namespace

int PortMap::ComNumber(const QString &comName)
{
    // At most three digits get through, so the sum below ends at 999 and cannot overflow.
    if (!comName.startsWith(QLatin1String("COM"), Qt::CaseInsensitive) || comName.size() == 3
        || comName.size() > 6)
        return -1;
    int n = 0;
    for (qsizetype i = 3; i < comName.size(); ++i) {
        const char16_t c = comName.at(i).unicode();
        if (c < '0' || c > '9')
            return -1;
        n = n * 10 + (c - '0');
    }
    return n;
}

PortMap::PortMap(QMap<QString, QString> devices)
{
    // An entry with an empty path is dropped, so its name falls back to the default family. Keys
    // that become equal once trimmed and upper-cased share one entry, and the last one visited
    // wins.
    for (auto it = devices.cbegin(); it != devices.cend(); ++it) {
        if (!it.value().isEmpty())
            m_devices.insert(it.key().trimmed().toUpper(), it.value());
    }
}

std::optional<QString> PortMap::deviceFor(const QString &comName) const
{
    const QString upper = comName.toUpper();
    if (const auto it = m_devices.constFind(upper); it != m_devices.cend())
        return *it;
    const int n = ComNumber(upper);
    // COM40 falls in the range from 33, and 40 - 33 = 7 gives /dev/ttyUSB7. COM0, COM97 and the -1
    // of a malformed name match no family.
    for (const Family &f : Families) {
        if (n >= f.firstCom && n < f.firstCom + FamilySize)
            return QLatin1String(f.prefix) + QString::number(n - f.firstCom);
    }
    return std::nullopt;
}

std::optional<QString> PortMap::comNameFor(const QString &devicePath) const
{
    // When several names share a device, the first in the map's text order is returned, so COM10
    // comes before COM2.
    for (auto it = m_devices.cbegin(); it != m_devices.cend(); ++it) {
        if (it.value() == devicePath)
            return it.key();
    }
    static const QRegularExpression pattern(QStringLiteral("^(/dev/tty(?:S|USB|ACM))(\\d{1,2})$"));
    const auto m = pattern.match(devicePath);
    if (!m.hasMatch())
        return std::nullopt;
    // Two digits allow up to 99, hence the check against FamilySize below: /dev/ttyS31 is COM32,
    // /dev/ttyS32 has no name.
    const int index = m.captured(2).toInt();
    for (const Family &f : Families) {
        if (m.captured(1) == QLatin1String(f.prefix) && index < FamilySize) {
            const QString name = QStringLiteral("COM%1").arg(f.firstCom + index);
            // A "devices" entry may have taken the name for another device.
            if (deviceFor(name) == devicePath)
                return name;
        }
    }
    return std::nullopt;
}

const QMap<QString, QString> &PortMap::devices() const
{
    return m_devices;
}

} // namespace velmora
