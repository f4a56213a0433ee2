// SPDX-License-Identifier: Apache-2.0
// The broker link as the window holds it, against a real broker that refuses its password.
#include "TestBroker.h"
#include "core/SystemClock.h"
#include "support/RecordingDisplay.h"
#include "support/TempDir.h"
#include "ui/StationLink.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <gtest/gtest.h>

using namespace velmora;
using namespace velmora::test;

namespace {

// Runs a StationLink against live mosquitto brokers on loopback and judges it by the lines it logs
// to the display and by its publisher's state. Each test starts its broker first, since the link's
// settings block needs the broker's port, then calls tick() in a loop and reads the log
// afterwards. The first test ticks for a fixed time to catch a repeated message; the second stops
// at the first "Broker:" line and goes through pairings of CA file and server certificate. NoSink
// stands in for the journal and drops what it is given, as no passage is recorded here.
struct NoSink final : PassageSink
{
    void passageRecorded(const QString &) noexcept override { }
};

TEST(StationLinkAgainstBroker, AWrongPasswordIsToldOnceClearlyAndNeverShown)
{
    TempDir dir;
    TestBroker broker(dir.path("broker"));
    ASSERT_TRUE(broker.start()) << broker.log().constData();

    SystemClock clock;
    AppState state;
    state.counterFrequency = clock.frequency();
    RecordingDisplay display;
    NoSink journal;
    StationLink link(state, clock, display, journal);
    QStringList toolTips;
    // Set before start(), so that texts shown from the very beginning are collected and searched
    // for the password too.
    link.showBrokerState = [&](const QString &text) { toolTips << text; };
    const QString secret = QStringLiteral("Secret-Wrong-9f1c");
    // There is no tls key here because the broker was built without listener lines, so its port
    // speaks plain MQTT.
    link.start("[mqtt]\nhost=127.0.0.1\nport=" + QByteArray::number(broker.port())
                   + "\nuser=station\npassword=" + secret.toUtf8() + "\nstation=s\n",
               0, dir.path("velmora-journal.txt"));
    // The first refusal, and a retry ten seconds on: still one line.
    const QDeadlineTimer deadline(14000);
    // Runs the full 14 s instead of stopping at the first message: a second line caused by the
    // retry at about 10 s must have time to reach the log.
    while (!deadline.hasExpired()) {
        link.tick();
        QThread::msleep(250);
    }
    const QStringList broken = display.log.filter(QStringLiteral("Broker:"));
    ASSERT_EQ(broken.size(), 1) << qPrintable(display.log.join('\n'));
    EXPECT_TRUE(broken[0].contains(QStringLiteral("refused")));
    // Cut off before the ending, so both "authorised" and "authorized" match.
    EXPECT_TRUE(broken[0].contains(QStringLiteral("not authori"), Qt::CaseInsensitive))
        << qPrintable(broken[0]);
    // Without a tool tip to look at, the search for the password below would cover the log alone.
    EXPECT_FALSE(toolTips.isEmpty());
    for (const QString &text : display.log + toolTips)
        EXPECT_FALSE(text.contains(secret)) << qPrintable(text);
    EXPECT_FALSE(link.publisher()->state().connected);
}

} // namespace

namespace {

// The broker is trusted only through the CA file, and only for the host it was asked for; a
// failed check is told as such.
TEST(StationLinkAgainstBroker, WithTlsTheBrokerIsTrustedOnlyThroughTheCaFileAndForItsName)
{
    TempDir dir;
    ASSERT_TRUE(MakeTestCertificates(dir.path()));
    const auto tlsLines = [&](const char *stem) {
        return "certfile " + dir.path(QStringLiteral("%1.crt").arg(stem)).toUtf8() + "\nkeyfile "
            + dir.path(QStringLiteral("%1.key").arg(stem)).toUtf8() + "\n";
    };
    // Both brokers use certificates signed by my-ca; only the names in them differ. The third case
    // can therefore fail on the name alone, not on the CA.
    TestBroker broker(dir.path("broker"), tlsLines("server"));
    ASSERT_TRUE(broker.start()) << broker.log().constData();
    TestBroker otherName(dir.path("other-name-broker"), tlsLines("other-name"));
    ASSERT_TRUE(otherName.start()) << otherName.log().constData();

    struct Case
    {
        const char *name;
        const TestBroker *broker;
        const char *caFile;
        bool connects;
    };
    // The state, display and link are made anew for each case, so the count of "Broker:" lines
    // below belongs to that case only.
    for (const Case c : {Case {"right CA", &broker, "my-ca.crt", true},
                         Case {"wrong CA", &broker, "other-ca.crt", false},
                         Case {"certificate for another name", &otherName, "my-ca.crt", false}}) {
        SCOPED_TRACE(c.name);
        SystemClock clock;
        AppState state;
        state.counterFrequency = clock.frequency();
        RecordingDisplay display;
        NoSink journal;
        StationLink link(state, clock, display, journal);
        link.start("[mqtt]\nhost=127.0.0.1\ntls=1\nport=" + QByteArray::number(c.broker->port())
                       + "\nca_file=" + dir.path(QString::fromLatin1(c.caFile)).toUtf8()
                       + "\nuser=station\npassword=" + TestBroker::Password.toUtf8()
                       + "\nstation=s\n",
                   0, dir.path("velmora-journal.txt"));
        // Until the link is told working or failing.
        const QDeadlineTimer deadline(8000);
        // Ends at the first "Broker:" line or after 8 s; if none came by then, the size check
        // below fails.
        while (!deadline.hasExpired() && display.log.filter(QStringLiteral("Broker:")).isEmpty()) {
            link.tick();
            QThread::msleep(100);
        }
        const MqttPublisher::State s = link.publisher()->state();
        EXPECT_EQ(s.connected, c.connects) << qPrintable(s.problem);
        const QStringList told = display.log.filter(QStringLiteral("Broker:"));
        ASSERT_EQ(told.size(), 1) << qPrintable(display.log.join('\n'));
        if (c.connects) {
            EXPECT_TRUE(told[0].contains(QStringLiteral("connected to"))) << qPrintable(told[0]);
        } else {
            EXPECT_TRUE(told[0].contains(QStringLiteral("certificate"))) << qPrintable(told[0]);
            // The CA file has to be named even when it is the right one and only the host name
            // does not match.
            EXPECT_TRUE(told[0].contains(QString::fromLatin1(c.caFile))) << qPrintable(told[0]);
        }
    }
}

} // namespace
