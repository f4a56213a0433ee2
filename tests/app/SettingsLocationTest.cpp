// SPDX-License-Identifier: Apache-2.0
#include "SettingsLocation.h"
#include "storage/SettingsFile.h"

#include <gtest/gtest.h>

using namespace velmora;

// Feeds hand-written facts to ChooseSettingsLocation, IsSystemFolder and ConfigHome and compares
// the answers. The first table covers the whole choice: a file beside the executable, one under
// the configuration home, or a bare file name. The other two pin down what counts as a system
// folder and how the configuration home comes out of two environment values. The tests share no
// state, and a failing row prints its label or input without stopping the rows after it.
TEST(SettingsLocation, BesideTheExecutableOnlyWhenItsFolderIsTheUsersOwn)
{
    const QString userConfig = QStringLiteral("/home/ana/.config");
    const QString inUserConfig = QStringLiteral("/home/ana/.config/velmora/velmora.ini");
    const QString rootConfig = QStringLiteral("/root/.config");
    struct Case
    {
        const char *what;
        const char *executable;
        bool writable;
        bool installed;
        // Empty stands for no configuration home, which is also what ConfigHome answers when
        // neither of its inputs is usable.
        QString configHome;
        QString expected;
        // False for a file beside the executable and also for the bare name in the last row, so it
        // does not by itself mean "beside".
        bool inConfigHome;
    };
    // A writable folder is not enough to keep the file beside the executable. /usr/local/bin is
    // writable and not marked installed, yet goes to the configuration home because it is a system
    // folder; /home/ana/.local/bin is no system folder, yet goes there because it is installed.
    const Case cases[] = {
        {"the build folder", "/home/ana/velmora/build/velmora", true, false, userConfig,
         QStringLiteral("/home/ana/velmora/build/velmora.ini"), false},
        {"a renamed portable copy takes its own name", "/media/usb/timer.bin", true, false,
         userConfig, QStringLiteral("/media/usb/timer.ini"), false},
        {"a portable copy needs no home", "/srv/velmora/velmora", true, false, QString(),
         QStringLiteral("/srv/velmora/velmora.ini"), false},
        {"installed, run by a user", "/usr/bin/velmora", false, true, userConfig, inUserConfig,
         true},
        // Root may write to /usr/bin; the settings still do not go there.
        {"installed, run by root", "/usr/bin/velmora", true, true, rootConfig,
         QStringLiteral("/root/.config/velmora/velmora.ini"), true},
        {"root, a copy in /usr/local/bin", "/usr/local/bin/velmora", true, false, rootConfig,
         QStringLiteral("/root/.config/velmora/velmora.ini"), true},
        {"root, a copy under /opt", "/opt/velmora/velmora", true, false, rootConfig,
         QStringLiteral("/root/.config/velmora/velmora.ini"), true},
        {"installed into the user's own prefix", "/home/ana/.local/bin/velmora", true, true,
         userConfig, inUserConfig, true},
        {"a read-only copy (a CD, a read-only mount)", "/media/cdrom/velmora", false, false,
         userConfig, inUserConfig, true},
        {"$XDG_CONFIG_HOME elsewhere", "/usr/bin/velmora", false, true,
         QStringLiteral("/data/ana-config"), QStringLiteral("/data/ana-config/velmora/velmora.ini"),
         true},
        // Never /usr/bin/velmora.ini: the working folder is the one place left.
        {"installed, no home at all", "/usr/bin/velmora", true, true, QString(),
         QStringLiteral("velmora.ini"), false},
    };
    for (const Case &c : cases) {
        SettingsPlace place;
        place.executablePath = QString::fromLatin1(c.executable);
        place.folderWritable = c.writable;
        place.installedLayout = c.installed;
        place.configHome = c.configHome;
        const SettingsLocation got = ChooseSettingsLocation(place);
        EXPECT_EQ(got.path, c.expected) << c.what;
        EXPECT_EQ(got.inConfigHome, c.inConfigHome) << c.what;
        // Elsewhere, the file beside the executable is still there to be read.
        const QString beside = SettingsFile::PathForExecutable(place.executablePath);
        // The second path is given only when it differs from the chosen one. The build folder row
        // expects it empty; the row run by a user from /usr/bin expects the path beside
        // /usr/bin/velmora.
        EXPECT_EQ(got.besideExecutable, got.path == beside ? QString() : beside) << c.what;
    }
}

TEST(SettingsLocation, SystemFoldersAreWholePathComponents)
{
    // A bare prefix comparison would take /usrlocal/bin for /usr and /optional for /opt. The last
    // row begins with /usr but resolves to /home/ana, so ".." has to be resolved before the
    // comparison.
    const std::pair<const char *, bool> cases[] = {
        {"/", true},
        {"/usr", true},
        {"/usr/", true},
        {"/usr/bin", true},
        {"/usr/local/bin", true},
        {"/bin", true},
        {"/sbin", true},
        {"/lib64", true},
        {"/opt/velmora/bin", true},
        {"/usrlocal/bin", false},
        {"/optional", false},
        {"/binaries/velmora", false},
        {"/home/ana/bin", false},
        {"/tmp/build", false},
        {"/usr/../home/ana", false},
    };
    for (const auto &[folder, system] : cases)
        EXPECT_EQ(IsSystemFolder(QString::fromLatin1(folder)), system) << folder;
}

TEST(SettingsLocation, ConfigHomeFollowsTheXdgRules)
{
    // A relative path counts as unset in either variable: "relative/cfg" falls back to HOME, and a
    // relative HOME leaves nothing. The trailing slash is dropped.
    const char *const cases[][3] = {
        // XDG_CONFIG_HOME, HOME, expected
        {"/data/cfg", "/home/ana", "/data/cfg"},
        {"/data/cfg/", "/home/ana", "/data/cfg"},
        {"", "/home/ana", "/home/ana/.config"},
        {"relative/cfg", "/home/ana", "/home/ana/.config"},
        {"/data/cfg", "", "/data/cfg"},
        {"", "", ""},
        {"", "relative", ""},
    };
    // QString compares null and empty as equal, so the rows expecting "" accept either.
    for (const auto &c : cases)
        EXPECT_EQ(ConfigHome(QString::fromLatin1(c[0]), QString::fromLatin1(c[1])),
                  QString::fromLatin1(c[2]))
            << "XDG_CONFIG_HOME=" << c[0] << " HOME=" << c[1];
}
