// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QMap>
#include <QString>
#include <optional>

namespace velmora {

// COM names to serial devices: an entry of the settings file's "devices" section first
// (any tty, pseudo-terminals included), otherwise COM1-32 -> /dev/ttyS0-31,
// COM33-64 -> /dev/ttyUSB0-31, COM65-96 -> /dev/ttyACM0-31.
class PortMap
{
public:
    PortMap() = default;
    explicit PortMap(QMap<QString, QString> devices); // keys: COM names, any case

    [[nodiscard]] std::optional<QString> deviceFor(const QString &comName) const;
    // The COM name a device is known by (reverse of deviceFor), if any.
    [[nodiscard]] std::optional<QString> comNameFor(const QString &devicePath) const;
    // The "devices" entries (upper-case COM name -> path), for the settings dialog's list.
    [[nodiscard]] const QMap<QString, QString> &devices() const;

    // "COM" in any case followed by one to three decimal digits: the number; otherwise -1.
    [[nodiscard]] static int ComNumber(const QString &comName);

private:
    QMap<QString, QString> m_devices; // upper-case COM name -> path
};

} // namespace velmora
