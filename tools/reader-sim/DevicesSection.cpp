// SPDX-License-Identifier: Apache-2.0
#include "DevicesSection.h"

#include "core/Errors.h"
#include "core/FileText.h"
#include "storage/IniFile.h"

#include <QFile>

namespace velmora::sim {

// Writes the list of reader devices into an INI file as its COM ports. UpdateDevicesSection()
// works on bytes alone and touches no file; WriteDevicesFile() does the reading and writing around
// it and turns a thrown VelmoraError into its text.
QByteArray UpdateDevicesSection(const QByteArray &ini, const QList<QByteArray> &devices)
{
    QList<std::pair<QString, QString>> entries;
    for (qsizetype i = 0; i < devices.size(); ++i)
        entries.append({QStringLiteral("COM%1").arg(i + 1), DecodeFileBytes(devices[i])});
    IniFile file(ini);
    file.replaceSection(QStringLiteral("devices"), entries);
    return file.toBytes();
}

std::optional<QString> WriteDevicesFile(const QString &path, const QList<QByteArray> &devices)
{
    QByteArray old;
    QFile in(path);
    if (in.exists()) {
        // Returning here, before the write, keeps a file that cannot be opened from being replaced
        // by one holding only the devices.
        if (!in.open(QIODevice::ReadOnly))
            return VelmoraError::cannotOpen(path, in.errorString()).message();
        old = in.readAll();
    }
    try {
        WriteFileAtomically(path, UpdateDevicesSection(old, devices));
    } catch (const VelmoraError &e) {
        return e.message();
    }
    return std::nullopt;
}

} // namespace velmora::sim
