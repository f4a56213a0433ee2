// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QString>

namespace velmora {

// What the place of the settings file depends on; gathered from the running system by
// ProbeSettingsPlace, given by hand in tests.
struct SettingsPlace
{
    QString executablePath; // absolute, symbolic links resolved
    bool folderWritable = false; // access(W_OK) on the executable's folder
    bool installedLayout = false; // the executable sits in an installed tree (desktop entry found)
    QString configHome; // the user's configuration folder; empty when there is no home
};

struct SettingsLocation
{
    QString path;
    bool inConfigHome = false; // true: its folder may not exist yet and is the program's to create
    // The file beside the executable when `path` is elsewhere: read while `path` does not exist
    // yet, so a copy on a read-only medium keeps its ports. Empty when `path` is that file.
    QString besideExecutable;
};

// The user's configuration folder: $XDG_CONFIG_HOME when it is an absolute path (a relative one
// is ignored, as the XDG rules say), else <home>/.config; empty when there is no home either.
[[nodiscard]] QString ConfigHome(const QString &xdgConfigHome, const QString &home);

// Folders that belong to the operating system or to installed software. Root may write to them,
// but a settings file does not belong there.
[[nodiscard]] bool IsSystemFolder(const QString &absoluteFolder);

// Beside the executable (named after it) when its folder is the user's own: writable, not a
// system folder and not an installed tree, as for a portable copy, the build folder or the demo.
// Otherwise <configHome>/velmora/velmora.ini, or velmora.ini in the working folder when the user
// has no home at all; the file beside the executable is then the one to read until that exists.
[[nodiscard]] SettingsLocation ChooseSettingsLocation(const SettingsPlace &place);

// Gathers the place of the running executable from the environment and the file system.
// installedMarker is the desktop entry's path relative to the executable's folder in an
// installed tree (e.g. "../share/applications/velmora.desktop").
[[nodiscard]] SettingsPlace ProbeSettingsPlace(const QString &executablePath,
                                               const QString &installedMarker);

} // namespace velmora
