// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "core/AppState.h"
#include "core/SerialSettings.h"
#include "core/Slots.h"

#include <QMap>
#include <QString>
#include <array>

namespace velmora {

// What the settings file holds, as plain values; the reader layer applies the ports.
struct Settings
{
    SlotArray<PortConfig> ports; // [1..8]; [0] unused
    QString tagFileName;
    qint64 maxDelayMs = AppState::DefaultMaxDelayMs;
};

// The INI file beside the executable: sections "RS323" and "config", plus "devices" (COM name to
// device path) which only the reader layer reads. Unknown lines are kept byte for byte.
class SettingsFile
{
public:
    explicit SettingsFile(QString path);

    // The executable's full path with ".ini" in place of its extension (appended when none).
    [[nodiscard]] static QString PathForExecutable(const QString &executablePath);

    // What the file keeps of the tag list's name: the text after its last "/", "\" or ":".
    [[nodiscard]] static QString NamePart(const QString &fileName);

    [[nodiscard]] const QString &path() const { return m_path; }

    // Never fails: a missing file, section or key gives the defaults.
    [[nodiscard]] Settings ReadIniFile() const;

    // Writes every key (line settings of port 1, names of all ports, the two config values),
    // replacing the file atomically. Raises "Unable to write to <path>".
    void SaveIniFile(const Settings &settings) const;

    // The "devices" section: upper-case COM name -> device path.
    [[nodiscard]] QMap<QString, QString> devices() const;

private:
    QString m_path;
};

} // namespace velmora
