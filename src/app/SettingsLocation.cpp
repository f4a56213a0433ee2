// SPDX-License-Identifier: Apache-2.0
#include "SettingsLocation.h"

#include "storage/SettingsFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace velmora {

namespace {

// The home folder: $HOME, or the password database's entry when HOME is unset or empty.
QString homeFolder()
{
    const QString fromEnv = qEnvironmentVariable("HOME");
    if (!fromEnv.isEmpty())
        return fromEnv;
    passwd entry {};
    passwd *found = nullptr;
    std::vector<char> buffer(16384);
    // A user without an entry gives a return of 0 with found left null, so both are checked.
    // pw_dir points into buffer, so it is turned into a QString before buffer goes.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found
        && found->pw_dir)
        return QFile::decodeName(found->pw_dir);
    return {};
}

} // namespace

QString ConfigHome(const QString &xdgConfigHome, const QString &home)
{
    // An unset variable arrives as an empty string, which is not absolute, and so falls through to
    // the home folder.
    if (QDir::isAbsolutePath(xdgConfigHome))
        return QDir::cleanPath(xdgConfigHome);
    // A relative home counts as none; the result would otherwise change with the working folder.
    if (QDir::isAbsolutePath(home))
        return QDir::cleanPath(home + QStringLiteral("/.config"));
    return {};
}

bool IsSystemFolder(const QString &absoluteFolder)
{
    // Works on the text alone: "/home/../usr/" becomes "/usr", but symbolic links are not
    // followed.
    const QString folder = QDir::cleanPath(absoluteFolder);
    if (folder == QStringLiteral("/"))
        return true;
    static const char *const systemTrees[]
        = {"/usr",    "/bin", "/sbin", "/lib",  "/lib32", "/lib64",
           "/libx32", "/opt", "/etc",  "/boot", "/snap"};
    for (const char *tree : systemTrees) {
        const QString t = QString::fromLatin1(tree);
        // The added slash keeps the match to whole folder names: "/opt/velmora" is inside "/opt",
        // "/optical" is not.
        if (folder == t || folder.startsWith(t + QLatin1Char('/')))
            return true;
    }
    return false;
}

SettingsLocation ChooseSettingsLocation(const SettingsPlace &place)
{
    const QString folder = QFileInfo(place.executablePath).absolutePath();
    const QString beside = SettingsFile::PathForExecutable(place.executablePath);
    // All three must hold. Root passes the writable test nearly everywhere, so the other two still
    // send it to the configuration folder.
    if (place.folderWritable && !place.installedLayout && !IsSystemFolder(folder))
        return {beside, false, QString()};
    if (place.configHome.isEmpty())
        return {QStringLiteral("velmora.ini"), false, beside};
    // The only result with inConfigHome true, as this folder may still have to be created.
    return {place.configHome + QStringLiteral("/velmora/velmora.ini"), true, beside};
}

SettingsPlace ProbeSettingsPlace(const QString &executablePath, const QString &installedMarker)
{
    SettingsPlace place;
    place.executablePath = executablePath;
    const QString folder = QFileInfo(executablePath).absolutePath();
    // Judged by the kernel's own rule (also read-only mounts); for root that is nearly always
    // yes, which is why system folders and installed trees are ruled out separately.
    place.folderWritable = ::access(QFile::encodeName(folder).constData(), W_OK) == 0;
    // A marker starting with "../" is resolved from the executable's folder: "/usr/bin" with
    // "../share/x" looks for "/usr/share/x".
    place.installedLayout = QFileInfo::exists(folder + QLatin1Char('/') + installedMarker);
    place.configHome = ConfigHome(qEnvironmentVariable("XDG_CONFIG_HOME"), homeFolder());
    return place;
}

} // namespace velmora
