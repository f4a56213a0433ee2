// SPDX-License-Identifier: Apache-2.0
// Any settings file reads without an error; a save keeps every line it does not own, and what it
// saved reads back as the values saved.
#include "core/Errors.h"
#include "storage/SettingsFile.h"

#include <QFile>
#include <QTemporaryDir>
#include <cstdint>
#include <cstdlib>

using namespace velmora;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, size_t size)
{
    static QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("velmora.ini"));
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            std::abort();
        f.write(reinterpret_cast<const char *>(data), static_cast<qint64>(size));
    }
    const SettingsFile file(path);
    Settings s = file.ReadIniFile();
    const auto devices = file.devices();
    s.ports[2].portName = QStringLiteral("COM42");
    s.maxDelayMs = 333;
    try {
        file.SaveIniFile(s);
    } catch (const VelmoraError &) {
        return 0;
    }
    const Settings back = file.ReadIniFile();
    if (back.maxDelayMs != 333 || back.ports[2].portName != QLatin1String("COM42")
        || back.ports[1].line.baudRate != s.ports[1].line.baudRate
        || back.ports[1].line.parity != s.ports[1].line.parity)
        std::abort();
    if (file.devices() != devices)
        std::abort();
    return 0;
}
