// SPDX-License-Identifier: Apache-2.0
// `cmake --install` into a scratch prefix, then the installed program started the way the menu
// starts it, and a portable copy beside it: where the settings, the tag list and the working
// folder end up.
#include "support/TempDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QThread>
#include <csignal>
#include <gtest/gtest.h>

using namespace velmora::test;

namespace {

const QString Launcher = QStringLiteral("libexec/velmora/velmora-launch");
const QString DesktopEntry = QStringLiteral("share/applications/velmora.desktop");
const QString ReportLauncher = QStringLiteral("libexec/velmora/velmora-report-launch");
const QString ReportDesktopEntry = QStringLiteral("share/applications/velmora-report.desktop");

struct Outcome
{
    int exitCode;
    QString output;
};

Outcome run(const QString &program, const QStringList &arguments)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, arguments);
    if (!p.waitForFinished(120000))
        return {-1, QStringLiteral("did not finish: ") + p.errorString()};
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromLocal8Bit(p.readAll())};
}

// True once pid is the velmora program itself (not the launcher's shell before its exec) and
// has its SIGTERM handler in place, so that SIGTERM closes the window instead of killing it.
bool closesOnSigterm(qint64 pid)
{
    const QString proc = QStringLiteral("/proc/%1/").arg(pid);
    if (QFileInfo(proc + QStringLiteral("exe")).symLinkTarget().section(QLatin1Char('/'), -1)
        != QStringLiteral("velmora"))
        return false;
    QFile status(proc + QStringLiteral("status"));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("SigCgt:")) {
            bool ok = false;
            const qulonglong caught = line.mid(7).trimmed().toULongLong(&ok, 16);
            return ok && (caught >> (SIGTERM - 1) & 1U);
        }
    }
    return false;
}

class InstalledTree : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const Outcome install = run(QStringLiteral(VELMORA_CMAKE),
                                    {QStringLiteral("--install"), QStringLiteral(VELMORA_BUILD_DIR),
                                     QStringLiteral("--prefix"), prefix()});
        ASSERT_EQ(install.exitCode, 0) << install.output.toStdString();
    }

    QString prefix(const QString &name = QString()) const
    {
        return dir.path(QStringLiteral("prefix")) + (name.isEmpty() ? QString() : "/" + name);
    }

    // Starts program in workingDir with HOME (and XDG_CONFIG_HOME when given) inside the
    // scratch folder, waits until it can be closed, closes it as a SIGTERM does and returns its
    // exit code (-1: it did not start or did not end by itself).
    int startAndClose(const QString &program, const QString &workingDir,
                      const QString &xdgConfigHome)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), dir.path(QStringLiteral("home")));
        env.remove(QStringLiteral("XDG_CONFIG_HOME"));
        if (!xdgConfigHome.isEmpty())
            env.insert(QStringLiteral("XDG_CONFIG_HOME"), xdgConfigHome);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        QProcess p;
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(workingDir);
        p.setProcessChannelMode(QProcess::ForwardedChannels);
        p.start(program, {});
        if (!p.waitForStarted(30000))
            return -1;
        // A hang is a failure, not a wait: two minutes is far beyond any start.
        for (int i = 0; i < 2400 && !closesOnSigterm(p.processId()); ++i) {
            if (p.waitForFinished(50))
                return -1;
        }
        ::kill(static_cast<pid_t>(p.processId()), SIGTERM);
        if (!p.waitForFinished(120000)) {
            p.kill();
            p.waitForFinished(10000);
            return -1;
        }
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }

    TempDir dir;
};

} // namespace

TEST_F(InstalledTree, HoldsTheProgramsTheMenuEntryTheIconAndTheReadme)
{
    struct Expected
    {
        QString path;
        bool executable;
    };
    std::vector<Expected> files = {
        {QStringLiteral("bin/velmora"), true},
        {QStringLiteral("bin/velmora-reader-sim"), true},
        {QStringLiteral("bin/velmora-report"), true},
        {Launcher, true},
        {DesktopEntry, false},
        {ReportLauncher, true},
        {ReportDesktopEntry, false},
        {QStringLiteral("share/icons/hicolor/scalable/apps/velmora.svg"), false},
        {QStringLiteral("share/doc/velmora/README.md"), false},
        {QStringLiteral("share/doc/velmora/docs/main-window.png"), false},
    };
#ifdef VELMORA_ICON_PNG
    files.push_back({QStringLiteral("share/icons/hicolor/48x48/apps/velmora.png"), false});
#endif
    for (const Expected &f : files) {
        const QFileInfo info(prefix(f.path));
        EXPECT_TRUE(info.isFile()) << f.path.toStdString();
        EXPECT_EQ(info.isExecutable(), f.executable) << f.path.toStdString();
    }

    // The menu starts the launchers of this installation's prefix, and finds the icon by name.
    for (const auto &[desktopEntry, launcher] :
         {std::pair {DesktopEntry, Launcher}, std::pair {ReportDesktopEntry, ReportLauncher}}) {
        const Outcome validate
            = run(QStringLiteral("desktop-file-validate"), {prefix(desktopEntry)});
        EXPECT_EQ(validate.exitCode, 0)
            << "desktop-file-validate (desktop-file-utils, scripts/install-deps.sh): "
            << validate.output.toStdString();
        EXPECT_EQ(validate.output, QString()) << "hints or warnings";
        QSettings entry(prefix(desktopEntry), QSettings::IniFormat);
        entry.beginGroup(QStringLiteral("Desktop Entry"));
        EXPECT_TRUE(entry.value(QStringLiteral("Exec")).toString().endsWith("/" + launcher))
            << entry.value(QStringLiteral("Exec")).toString().toStdString();
        EXPECT_EQ(entry.value(QStringLiteral("Icon")).toString(), QStringLiteral("velmora"));
    }
}

TEST_F(InstalledTree, TheReportEntryReportsTheMenusFolderAndOpensThePage)
{
    // The folder the menu's Velmora records into, and a browser opener that notes what it got.
    QDir().mkpath(dir.path(QStringLiteral("home/Velmora")));
    dir.write(QStringLiteral("home/Velmora/20210303_140000.txt"),
              "1\t2021.03.03\t14:05:01.123\t1\t450\t0001-0000000042\r\n");
    QDir().mkpath(dir.path(QStringLiteral("bin")));
    const QString opened = dir.path(QStringLiteral("opened"));
    dir.write(QStringLiteral("bin/xdg-open"), "#!/bin/sh\necho \"$1\" >> '" + opened.toUtf8() + "'\n");
    QFile::setPermissions(dir.path(QStringLiteral("bin/xdg-open")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), dir.path(QStringLiteral("home")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.path(QStringLiteral("home/.config")));
    env.insert(QStringLiteral("PATH"), dir.path(QStringLiteral("bin")) + ":" + env.value("PATH"));
    QProcess p;
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(dir.path());
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(prefix(ReportLauncher), {});
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAll().toStdString();
    const QString page = dir.path(QStringLiteral("home/Velmora/report/index.html"));
    EXPECT_TRUE(QFileInfo(page).isFile());
    // xdg-open runs detached: give it a moment to note the page.
    for (int i = 0; i < 100 && !QFileInfo::exists(opened); ++i)
        QThread::msleep(50);
    EXPECT_EQ(dir.read(QStringLiteral("opened")).trimmed(), page.toUtf8());
}

TEST_F(InstalledTree, SettingsGoToTheConfigFolderUnlessTheCopyIsPortable)
{
    // A portable copy: the program alone, in a folder of the user's.
    QDir().mkpath(dir.path(QStringLiteral("portable")));
    QDir().mkpath(dir.path(QStringLiteral("work")));
    // Where a menu may start a program (often /); a scratch folder stands in for it.
    const QString menuStart = dir.path(QStringLiteral("menu-start"));
    QDir().mkpath(menuStart);
    ASSERT_TRUE(QFile::copy(prefix(QStringLiteral("bin/velmora")),
                            dir.path(QStringLiteral("portable/velmora"))));

    struct Case
    {
        const char *what;
        QString program;
        QString workingDir;
        QString xdgConfigHome;
        const char *settings; // where the settings file must be, in the scratch folder
        const char *userFolder; // where the tag list lands: the program's working folder
    };
    const Case cases[] = {
        // The launcher moves it to ~/Velmora, created on the way.
        {"installed, from the menu", prefix(Launcher), menuStart, QString(),
         "home/.config/velmora/velmora.ini", "home/Velmora"},
        {"installed, $XDG_CONFIG_HOME set", prefix(Launcher), menuStart,
         dir.path(QStringLiteral("cfg")), "cfg/velmora/velmora.ini", "home/Velmora"},
        {"installed, from a shell in a folder of the user's", prefix(QStringLiteral("bin/velmora")),
         dir.path(QStringLiteral("work")), QString(), "home/.config/velmora/velmora.ini", "work"},
        {"portable copy", dir.path(QStringLiteral("portable/velmora")),
         dir.path(QStringLiteral("work")), QString(), "portable/velmora.ini", "work"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        for (const char *stale : {c.settings, "home/Velmora/rfid_tags.txt", "work/rfid_tags.txt"})
            QFile::remove(dir.path(QString::fromLatin1(stale)));

        ASSERT_EQ(startAndClose(c.program, c.workingDir, c.xdgConfigHome), 0);

        QSettings written(dir.path(QString::fromLatin1(c.settings)), QSettings::IniFormat);
        EXPECT_TRUE(QFileInfo(written.fileName()).isFile()) << c.settings;
        EXPECT_EQ(written.value(QStringLiteral("config/rfid_max_delay")).toString(),
                  QStringLiteral("210"));
        EXPECT_TRUE(QFileInfo(dir.path(QString::fromLatin1(c.userFolder))
                              + QStringLiteral("/rfid_tags.txt"))
                        .isFile())
            << c.userFolder;
        // Nothing but the programs lands in the installed bin folder, although root may write
        // there.
        EXPECT_EQ(QDir(prefix(QStringLiteral("bin"))).entryList(QDir::Files),
                  (QStringList {QStringLiteral("velmora"), QStringLiteral("velmora-collector"),
                                QStringLiteral("velmora-reader-sim"),
                                QStringLiteral("velmora-report")}));
    }
    EXPECT_EQ(QDir(menuStart).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList {});
}
