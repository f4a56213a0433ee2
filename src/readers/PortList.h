// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "PortMap.h"

#include <QList>
#include <QStringList>

namespace velmora {

// One choice of a port list: a COM name and the device it stands for.
struct PortEntry
{
    QString comName;
    QString device; // empty when the name has none
    bool operator==(const PortEntry &) const = default;
};

// The port list: the system's serial devices and the "devices" entries under their COM names,
// sorted by name (COM2 before COM10), the current name added when missing.
[[nodiscard]] QList<PortEntry> PortEntries(const PortMap &map, const QStringList &systemDevices,
                                           const QString &currentName);

// What the port list shows for an entry, e.g. "COM33  /dev/ttyUSB0".
[[nodiscard]] QString EntryText(const PortEntry &entry);

// The serial devices the system offers now, by their paths.
[[nodiscard]] QStringList SystemSerialDevices();

} // namespace velmora
