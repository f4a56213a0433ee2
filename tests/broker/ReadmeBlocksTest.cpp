// SPDX-License-Identifier: Apache-2.0
// The README's settings blocks, copied as they stand into a settings file, do what the README
// says of them; and a station run as its unit runs it tells its problems on stderr, once.
#include "TestBroker.h"
#include "broker/BrokerSettings.h"
#include "core/SystemClock.h"
#include "e2e/ChildProcess.h"
#include "storage/SettingsFile.h"
#include "support/RecordingDisplay.h"
#include "support/TempDir.h"
#include "support/WaitUntil.h"
#include "ui/StationLink.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace velmora;
using namespace velmora::test;

namespace {

// Every indented block of the README that starts with the line "[section]", as it stands.
QList<QByteArray> ReadmeBlocks(const QByteArray &section)
{
    QFile readme(QStringLiteral(VELMORA_README));
    EXPECT_TRUE(readme.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = readme.readAll().split('\n');
    QList<QByteArray> blocks;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (lines[i] != "    [" + section + "]")
            continue;
        QByteArray block;
        for (qsizetype j = i; j < lines.size() && lines[j].startsWith("    "); ++j)
            block += lines[j].mid(4) + '\n';
        blocks << block;
    }
    return blocks;
}

// The value of a key in a block, as written.
QByteArray ValueIn(const QByteArray &block, const QByteArray &key)
{
    for (const QByteArray &line : block.split('\n')) {
        if (line.startsWith(key + '='))
            return line.mid(key.size() + 1);
    }
    return {};
}

// The block with one key's line given another value; every other line as it stands.
QByteArray WithValue(const QByteArray &block, const QByteArray &key, const QByteArray &value)
{
    QList<QByteArray> lines = block.split('\n');
    bool found = false;
    for (QByteArray &line : lines) {
        if (line.startsWith(key + '=')) {
            line = key + '=' + value;
            found = true;
        }
    }
    if (!found)
        lines.insert(1, key + '=' + value);
    return lines.join('\n');
}

TEST(ReadmeBlocks, TheUnattendedStationsConfigBlockConnectsAtStartAndWatchesForSilence)
{
    const QList<QByteArray> blocks = ReadmeBlocks("config");
    ASSERT_EQ(blocks.size(), 1);
    TempDir dir;
    dir.write(QStringLiteral("velmora.ini"), blocks[0]);
    const Settings s = SettingsFile(dir.path("velmora.ini")).ReadIniFile();
    EXPECT_TRUE(s.problems.isEmpty()) << qPrintable(s.problems.join('\n'));
    EXPECT_TRUE(s.connectAtStart);
    EXPECT_EQ(s.silentAlarmMin, 10);
}

// What the README says of its [mqtt] block: TLS to port 8883 of broker.example.org, the
// certificate checked against /etc/velmora/broker-ca.crt, login gate-1, passages to
// velmora/gate-1/passages.
TEST(ReadmeBlocks, TheMqttBlockAsItStandsIsTakenAndMeansWhatTheReadmeSays)
{
    const QList<QByteArray> blocks = ReadmeBlocks("mqtt");
    ASSERT_EQ(blocks.size(), 1);
    const BrokerSettings s = ReadBrokerSettings(blocks[0], QStringLiteral("elsewhere"));
    EXPECT_TRUE(s.usable()) << qPrintable(s.errors.join('\n'));
    EXPECT_EQ(s.host, QStringLiteral("broker.example.org"));
    EXPECT_TRUE(s.tls);
    EXPECT_EQ(s.port, 8883);
    EXPECT_EQ(s.caFile, QStringLiteral("/etc/velmora/broker-ca.crt"));
    EXPECT_EQ(s.user, QStringLiteral("gate-1"));
    EXPECT_FALSE(s.password.isEmpty());
    EXPECT_EQ(s.passageTopic(), QStringLiteral("velmora/gate-1/passages"));
    EXPECT_EQ(s.clientId(), QStringLiteral("velmora/gate-1"));
}

// The same block against a real TLS broker: only where the broker is (host, a free port) and
// where its CA is differ from the README; the login is the block's.
TEST(ReadmeBlocks, TheMqttBlockDeliversOverTlsToItsTopic)
{
    const QList<QByteArray> blocks = ReadmeBlocks("mqtt");
    ASSERT_EQ(blocks.size(), 1);
    TempDir dir;
    ASSERT_TRUE(MakeTestCertificates(dir.path()));
    TestBroker broker(dir.path("broker"),
                      "certfile " + dir.path("server.crt").toUtf8() + "\nkeyfile "
                          + dir.path("server.key").toUtf8() + "\n");
    broker.addUser(QStringLiteral("gate-1"), QString::fromUtf8(ValueIn(blocks[0], "password")));
    ASSERT_TRUE(broker.start()) << broker.log().constData();
    // The subscriber reads the TLS listener too.
    QByteArray block = WithValue(blocks[0], "host", "127.0.0.1");
    block = WithValue(block, "port", QByteArray::number(broker.port()));
    block = WithValue(block, "ca_file", dir.path("my-ca.crt").toUtf8());

    struct NoSink final : PassageSink
    {
        void passageRecorded(const QString &) noexcept override { }
    } journal;
    SystemClock clock;
    AppState state;
    state.counterFrequency = clock.frequency();
    RecordingDisplay display;
    StationLink link(state, clock, display, journal);
    link.start(block, 0, dir.path("velmora-journal.txt"));
    ASSERT_NE(link.publisher(), nullptr) << qPrintable(display.log.join('\n'));
    link.passageRecorded(
        QStringLiteral("1\t2026.03.29\t01:59:59.875\t1\t150\t0001-0000000042\tAnna"));
    ASSERT_TRUE(WaitUntil([&] { return link.publisher()->state().acknowledged == 1; }, 10000))
        << qPrintable(link.publisher()->state().problem) << broker.log().constData();
    EXPECT_TRUE(broker.log().contains("as velmora/gate-1")) << broker.log().constData();
    EXPECT_TRUE(broker.log().contains("u'gate-1'")) << broker.log().constData();
}

mode_t ModeOf(const QString &path)
{
    struct stat st
    {
    };
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// The program as the unit starts it, no screen: what it has to tell is on stderr, each problem
// once however often it recurs, and never the password.
TEST(HeadlessStation, TellsEachProblemOnStderrOnceWithoutThePassword)
{
    const QList<QByteArray> blocks = ReadmeBlocks("mqtt");
    ASSERT_EQ(blocks.size(), 1);
    TempDir dir;
    ASSERT_TRUE(MakeTestCertificates(dir.path()));
    TestBroker broker(dir.path("broker"),
                      "certfile " + dir.path("server.crt").toUtf8() + "\nkeyfile "
                          + dir.path("server.key").toUtf8() + "\n");
    broker.addUser(QStringLiteral("gate-1"), QStringLiteral("not-what-the-station-has"));
    ASSERT_TRUE(broker.start()) << broker.log().constData();
    QByteArray block = WithValue(blocks[0], "host", "127.0.0.1");
    block = WithValue(block, "port", QByteArray::number(broker.port()));
    block = WithValue(block, "ca_file", dir.path("my-ca.crt").toUtf8());
    const QByteArray password = ValueIn(blocks[0], "password");
    ASSERT_FALSE(password.isEmpty());
    // As written by an editor that does not know the file holds a password.
    dir.write(QStringLiteral("velmora.ini"), "[config]\nconnect_at_start=1 ; at boot\n\n" + block);
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path("velmora.ini")).constData(), 0644), 0);

    ChildProcess program(QStringLiteral(VELMORA_DRIVE),
                         {QStringLiteral("--settings"), dir.path("velmora.ini")}, dir.path(),
                         QStringLiteral("drive"));
    ASSERT_TRUE(program.start());
    ASSERT_TRUE(WaitUntil([&] { return program.errors().contains("refused"); }, 15000))
        << program.errors().constData();
    EXPECT_EQ(ModeOf(dir.path("velmora.ini")), 0600u) << "private while it runs";
    // Two more refused connections, ten seconds apart.
    QThread::msleep(21000);
    ASSERT_TRUE(program.terminate());

    const QList<QByteArray> lines = program.errors().split('\n');
    const auto count = [&](const char *text) {
        return std::count_if(lines.begin(), lines.end(),
                             [&](const QByteArray &l) { return l.contains(text); });
    };
    EXPECT_EQ(count("velmora: Broker: the broker at 127.0.0.1"), 1) << program.errors().constData();
    EXPECT_EQ(count("refused the connection"), 1);
    EXPECT_EQ(count("connect_at_start"), 1);
    EXPECT_EQ(count("owner only"), 1);
    EXPECT_FALSE(program.errors().contains(password)) << program.errors().constData();
    EXPECT_FALSE(program.output().contains(password));
}

} // namespace
