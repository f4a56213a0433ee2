// SPDX-License-Identifier: Apache-2.0
// The unattended unit as systemd would run it, without systemd: its environment, its working
// folder (a scratch folder in place of /var/lib/velmora), its command. With connect_at_start the
// installed program records after each start without anyone at the desk.
#include "support/TempDir.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <csignal>
#include <gtest/gtest.h>

using namespace velmora::test;

namespace {

// Installs the build into a scratch prefix, reads the unit file found there and turns its
// Environment lines into the program's whole environment. Settings are written first, then the
// simulator adds its devices to the same file, and only then does the program start. It is run and
// stopped twice over one state folder, so the second run must add passages to those the first left
// behind.
const QString UnitFile = QStringLiteral("lib/systemd/system/velmora.service");
const QString StateFolder = QStringLiteral("/var/lib/velmora");

struct Unit
{
    // A unit may repeat a key, as with Environment, so all its values are kept: values() returns
    // them all, value() the one inserted last.
    QMultiMap<QString, QString> keys; // of section [Service]
};

// Keeps the assignments under [Service] and skips other sections and "#" lines. The split is at
// the first "=" only: Environment=HOME=/var/lib/velmora gives the key Environment and the value
// HOME=/var/lib/velmora, which the test splits again.
Unit ReadUnit(const QByteArray &text)
{
    Unit u;
    bool service = false;
    for (const QByteArray &raw : text.split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.startsWith(QLatin1Char('[')))
            service = line == QStringLiteral("[Service]");
        else if (service && line.contains(QLatin1Char('=')) && !line.startsWith(QLatin1Char('#')))
            u.keys.insert(line.section(QLatin1Char('='), 0, 0), line.section(QLatin1Char('='), 1));
    }
    return u;
}

// Lines of the hourly files and set-aside files of the folder.
int PassageLines(const QString &folder)
{
    int n = 0;
    // The pattern leaves out rfid_tags.txt, which lies in the same folder. Counting "\r\n" counts
    // finished lines only, and a folder without matching files gives 0.
    for (const QString &name : QDir(folder).entryList({QStringLiteral("20*.txt")}, QDir::Files)) {
        QFile f(QDir(folder).filePath(name));
        if (f.open(QIODevice::ReadOnly))
            n += int(f.readAll().count("\r\n"));
    }
    return n;
}

TEST(UnattendedUnit, RunsWithoutADisplayInItsFolderAndRecordsAfterEachStartWithoutAClick)
{
    TempDir dir;
    const QString prefix = dir.path(QStringLiteral("prefix"));
    QProcess install;
    // Merged, so that the message of a failed install shows its errors along with its normal
    // output.
    install.setProcessChannelMode(QProcess::MergedChannels);
    install.start(QStringLiteral(VELMORA_CMAKE),
                  {QStringLiteral("--install"), QStringLiteral(VELMORA_BUILD_DIR),
                   QStringLiteral("--prefix"), prefix});
    ASSERT_TRUE(install.waitForFinished(120000));
    ASSERT_EQ(install.exitCode(), 0) << install.readAll().constData();

    QFile unitFile(prefix + QLatin1Char('/') + UnitFile);
    ASSERT_TRUE(unitFile.open(QIODevice::ReadOnly)) << qPrintable(unitFile.fileName());
    const Unit unit = ReadUnit(unitFile.readAll());
    EXPECT_EQ(unit.keys.value(QStringLiteral("User")), QStringLiteral("velmora"));
    EXPECT_EQ(unit.keys.value(QStringLiteral("SupplementaryGroups")), QStringLiteral("dialout"));
    EXPECT_EQ(unit.keys.value(QStringLiteral("StateDirectory")), QStringLiteral("velmora"));
    EXPECT_EQ(unit.keys.value(QStringLiteral("Restart")), QStringLiteral("on-failure"));
    // Fatal, unlike the checks above: the path replacement below relies on the unit using exactly
    // this folder.
    ASSERT_EQ(unit.keys.value(QStringLiteral("WorkingDirectory")), StateFolder);
    const QString exec = unit.keys.value(QStringLiteral("ExecStart"));
    // Only the ending is compared, since the program started below is the one in the scratch
    // prefix, not the one at this path.
    ASSERT_TRUE(exec.endsWith(QStringLiteral("/bin/velmora"))) << qPrintable(exec);

    // The unit's environment alone, its state folder moved to the scratch folder.
    const QString state = dir.path(QStringLiteral("state"));
    ASSERT_TRUE(QDir().mkpath(state));
    // Starts empty rather than from the system environment, so a display or home of whoever runs
    // the test cannot leak in.
    QProcessEnvironment env;
    env.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
    // A value that begins with the state folder keeps its remainder: /var/lib/velmora/x becomes
    // the scratch folder plus /x. Other values pass unchanged.
    for (const QString &assignment : unit.keys.values(QStringLiteral("Environment"))) {
        const QString value = assignment.section(QLatin1Char('='), 1);
        env.insert(assignment.section(QLatin1Char('='), 0, 0),
                   value.startsWith(StateFolder) ? state + value.mid(StateFolder.size()) : value);
    }
    ASSERT_EQ(env.value(QStringLiteral("QT_QPA_PLATFORM")), QStringLiteral("offscreen"));
    // The settings path below is built on this: HOME plus /.config, with no XDG_CONFIG_HOME put in
    // by the test.
    ASSERT_EQ(env.value(QStringLiteral("HOME")), state);

    // Where the README says the settings are; readers on the simulator's terminals.
    const QString settings = state + QStringLiteral("/.config/velmora/velmora.ini");
    ASSERT_TRUE(QDir().mkpath(state + QStringLiteral("/.config/velmora")));
    {
        // The block closes the file, which flushes it, before the simulator is given its path.
        QFile f(settings);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[config]\nrfid_max_delay=210\nconnect_at_start=1\n"
                "[RS323]\nPort3=COM0\nPort4=COM0\nPort5=COM0\nPort6=COM0\nPort7=COM0\nPort8=COM0\n");
    }
    QProcess simulator;
    simulator.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    simulator.start(QStringLiteral(VELMORA_READER_SIM),
                    {"--ports", "2", "--random", "4", "--loop", "--gap-ms", "200", "--start-delay-ms",
                     "0", "--devices", settings});
    ASSERT_TRUE(simulator.waitForStarted(30000));
    const QDeadlineTimer ready(30000);
    // The text written above holds no [devices] section, so its appearance shows that the
    // simulator has added its terminals. The file is reopened on each round to read its present
    // content.
    while (!ready.hasExpired()) {
        QFile f(settings);
        if (f.open(QIODevice::ReadOnly) && f.readAll().contains("[devices]"))
            break;
        QThread::msleep(50);
    }

    // Carries the count from one start to the next; comparing the second run with 0 would pass on
    // the first run's lines alone.
    int before = 0;
    for (int start = 1; start <= 2; ++start) {
        SCOPED_TRACE(start);
        QProcess program;
        program.setProcessEnvironment(env);
        program.setWorkingDirectory(state);
        program.setProcessChannelMode(QProcess::ForwardedChannels);
        program.start(prefix + QStringLiteral("/bin/velmora"), {});
        ASSERT_TRUE(program.waitForStarted(30000));
        // Running out of time is the wanted result here, and these five seconds are also the time
        // the program has to record.
        EXPECT_FALSE(program.waitForFinished(5000)) << "it ended by itself";
        ::kill(static_cast<pid_t>(program.processId()), SIGTERM); // systemctl stop, or restart
        ASSERT_TRUE(program.waitForFinished(60000));
        // A process killed by an unhandled SIGTERM would be reported as CrashExit, so this shows
        // that the program caught the signal and left in order.
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 0);
        // Counted after the program has ended, so nothing is still being written.
        const int now = PassageLines(state);
        EXPECT_GT(now, before) << "no passage recorded after start " << start;
        before = now;
    }
    // Started with --loop, the simulator is ended here; waiting for it lets it go before the
    // scratch folder does.
    simulator.kill();
    simulator.waitForFinished(10000);
    // The files land where the README says: nothing of the run outside the state folder.
    EXPECT_TRUE(QFile::exists(state + QStringLiteral("/rfid_tags.txt")));
    EXPECT_FALSE(QFile::exists(state + QStringLiteral("/velmora-outbox.txt")))
        << "no broker set: no outbox";
}

} // namespace
