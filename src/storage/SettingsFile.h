// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "core/AppState.h"
#include "core/SerialSettings.h"
#include "core/Slots.h"

#include <QMap>
#include <QString>
#include <QStringList>
#include <array>

namespace velmora {

// What the settings file holds, as plain values; the reader layer applies the ports.
struct Settings
{
    SlotArray<PortConfig> ports; // [1..8]; [0] unused
    QString tagFileName;
    qint64 maxDelayMs = AppState::DefaultMaxDelayMs;
    // Read only: a save leaves these keys as the file has them (absent stays absent).
    bool connectAtStart = false;
    qint64 silentAlarmMin = 0; // 0: no alarm
    // Values of these keys that the program does not take, one sentence each; such a key acts
    // as if absent, and the window tells every sentence.
    QStringList problems;
};

// The INI file of the settings: sections "RS323" and "config", plus "devices" (COM name to
// device path) which only the reader layer reads. Unknown lines are kept byte for byte.
class SettingsFile
{
public:
    // `fallback`, when given, is read in place of `path` while `path` does not exist; saves
    // always go to `path`, keeping the lines read from whichever was read.
    explicit SettingsFile(QString path, QString fallback = QString());

    // The executable's full path with ".ini" in place of its extension (appended when none).
    [[nodiscard]] static QString PathForExecutable(const QString &executablePath);

    // What the file keeps of the tag list's name: the text after its last "/", "\" or ":".
    [[nodiscard]] static QString NamePart(const QString &fileName);

    [[nodiscard]] const QString &path() const { return m_path; }

    // Never fails: a missing file, section or key gives the defaults.
    [[nodiscard]] Settings ReadIniFile() const;

    // Writes every key (line settings of port 1, names of all ports, the two config values),
    // replacing the file atomically. A file that holds the broker's password is written
    // readable by its owner only. Raises "Unable to write to <path>".
    void SaveIniFile(const Settings &settings) const;

    // When the file read holds the broker's password and others may read it, makes it readable
    // by its owner only. The sentence that says so (or that it could not), or an empty text.
    [[nodiscard]] QString MakePrivateIfSecret() const;

    // The "devices" section: upper-case COM name -> device path.
    [[nodiscard]] QMap<QString, QString> devices() const;

private:
    // The file the settings come from now.
    [[nodiscard]] QString readPath() const;

    QString m_path;
    QString m_fallback;
};

} // namespace velmora
