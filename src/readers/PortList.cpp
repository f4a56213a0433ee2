// SPDX-License-Identifier: Apache-2.0
#include "PortList.h"

#include <QSerialPortInfo>
#include <algorithm>

namespace velmora {

namespace {

// Orders COM names by their number where both have one, otherwise as text.
bool comNameLess(const QString &a, const QString &b)
{
    const int na = PortMap::ComNumber(a);
    const int nb = PortMap::ComNumber(b);
    const bool comA = na >= 0;
    const bool comB = nb >= 0;
    // By number COM2 comes before COM10, which a text comparison would reverse.
    if (comA && comB && na != nb)
        return na < nb;
    // With a number on one side only, the numbered name goes first.
    if (comA != comB)
        return comA;
    return a < b;
}

} // namespace

// Builds the list from three sources in order of precedence: the map's own entries, the system's
// devices, then the current name.
QList<PortEntry> PortEntries(const PortMap &map, const QStringList &systemDevices,
                             const QString &currentName)
{
    QList<PortEntry> entries;
    // The first entry for a name wins, whatever its case, so a device from the map is not replaced
    // by one the system reports.
    auto add = [&entries](const QString &com, const QString &device) {
        for (const PortEntry &e : entries) {
            if (e.comName.compare(com, Qt::CaseInsensitive) == 0)
                return;
        }
        entries.append({com, device});
    };
    for (auto it = map.devices().cbegin(); it != map.devices().cend(); ++it)
        add(it.key(), it.value());
    for (const QString &device : systemDevices) {
        // A device for which the map gives no COM name is left out.
        if (const auto com = map.comNameFor(device))
            add(*com, device);
    }
    const bool listed = std::any_of(entries.cbegin(), entries.cend(),
                                    [&](const PortEntry &e) { return e.comName == currentName; });
    // The current name stays in the list even when neither source has it; its device is then empty
    // if the map knows none, and EntryText shows the name alone.
    if (!listed && !currentName.isEmpty())
        entries.append({currentName, map.deviceFor(currentName).value_or(QString())});
    // Sorting comes last so that the added current name also lands in its numeric place.
    std::stable_sort(entries.begin(), entries.end(), [](const PortEntry &a, const PortEntry &b) {
        return comNameLess(a.comName, b.comName);
    });
    return entries;
}

QString EntryText(const PortEntry &entry)
{
    return entry.device.isEmpty() ? entry.comName
                                  : entry.comName + QStringLiteral("  ") + entry.device;
}

QStringList SystemSerialDevices()
{
    QStringList devices;
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts())
        devices.append(info.systemLocation());
    return devices;
}

} // namespace velmora
