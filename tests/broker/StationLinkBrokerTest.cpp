// SPDX-License-Identifier: Apache-2.0
// The broker link as the window holds it, against a real broker that refuses its password.
#include "TestBroker.h"
#include "support/RecordingDisplay.h"
#include "support/TempDir.h"
#include "core/SystemClock.h"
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

struct NoSink final : PassageSink
{
    void passageRecorded(const QString &) noexcept override {}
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
    link.showBrokerState = [&](const QString &text) { toolTips << text; };
    const QString secret = QStringLiteral("Secret-Wrong-9f1c");
    link.start("[mqtt]\nhost=127.0.0.1\nport=" + QByteArray::number(broker.port())
                   + "\nuser=station\npassword=" + secret.toUtf8() + "\nstation=s\n",
               0, dir.path("velmora-journal.txt"));
    // The first refusal, and a retry ten seconds on: still one line.
    const QDeadlineTimer deadline(14000);
    while (!deadline.hasExpired()) {
        link.tick();
        QThread::msleep(250);
    }
    const QStringList broken = display.log.filter(QStringLiteral("Broker:"));
    ASSERT_EQ(broken.size(), 1) << qPrintable(display.log.join('\n'));
    EXPECT_TRUE(broken[0].contains(QStringLiteral("refused")));
    EXPECT_TRUE(broken[0].contains(QStringLiteral("not authori"), Qt::CaseInsensitive))
        << qPrintable(broken[0]);
    EXPECT_FALSE(toolTips.isEmpty());
    for (const QString &text : display.log + toolTips)
        EXPECT_FALSE(text.contains(secret)) << qPrintable(text);
    EXPECT_FALSE(link.publisher()->state().connected);
}

} // namespace

namespace {

// openssl in `dir`; false when it failed.
bool OpenSsl(const QString &dir, const QStringList &arguments)
{
    QProcess p;
    p.setWorkingDirectory(dir);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("openssl"), arguments);
    return p.waitForFinished(30000) && p.exitCode() == 0;
}

// A certificate authority of its own, saying "my-ca.crt" vouches for the broker at 127.0.0.1;
// "other-ca.crt" vouches for nothing here.
bool MakeCertificates(const QString &dir)
{
    const QStringList key {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};
    QFile ext(QDir(dir).filePath("ext.cnf"));
    if (!ext.open(QIODevice::WriteOnly) || ext.write("subjectAltName=IP:127.0.0.1\n") < 0)
        return false;
    ext.close();
    return OpenSsl(dir, QStringList {"req", "-x509", "-days", "2", "-subj", "/CN=velmora test CA",
                                     "-keyout", "my-ca.key", "-out", "my-ca.crt"} + key)
           && OpenSsl(dir, QStringList {"req", "-x509", "-days", "2", "-subj", "/CN=other CA",
                                        "-keyout", "other-ca.key", "-out", "other-ca.crt"} + key)
           && OpenSsl(dir, QStringList {"req", "-subj", "/CN=127.0.0.1", "-keyout", "server.key",
                                        "-out", "server.csr"} + key)
           && OpenSsl(dir, {"x509", "-req", "-days", "2", "-in", "server.csr", "-CA", "my-ca.crt",
                            "-CAkey", "my-ca.key", "-CAcreateserial", "-extfile", "ext.cnf",
                            "-out", "server.crt"});
}

TEST(StationLinkAgainstBroker, WithTlsTheBrokerIsTrustedOnlyThroughTheCaFile)
{
    TempDir dir;
    ASSERT_TRUE(MakeCertificates(dir.path()));
    TestBroker broker(dir.path("broker"), "certfile " + dir.path("server.crt").toUtf8()
                                              + "\nkeyfile " + dir.path("server.key").toUtf8()
                                              + "\n");
    ASSERT_TRUE(broker.start()) << broker.log().constData();

    struct Case
    {
        const char *caFile;
        bool connects;
    };
    for (const Case c : {Case {"my-ca.crt", true}, Case {"other-ca.crt", false}}) {
        SCOPED_TRACE(c.caFile);
        SystemClock clock;
        AppState state;
        state.counterFrequency = clock.frequency();
        RecordingDisplay display;
        NoSink journal;
        StationLink link(state, clock, display, journal);
        link.start("[mqtt]\nhost=127.0.0.1\ntls=1\nport=" + QByteArray::number(broker.port())
                       + "\nca_file=" + dir.path(QString::fromLatin1(c.caFile)).toUtf8()
                       + "\nuser=station\npassword=" + TestBroker::Password.toUtf8()
                       + "\nstation=s\n",
                   0, dir.path("velmora-journal.txt"));
        const QDeadlineTimer deadline(8000);
        while (!deadline.hasExpired() && !link.publisher()->state().connected)
            QThread::msleep(100);
        const MqttPublisher::State s = link.publisher()->state();
        EXPECT_EQ(s.connected, c.connects) << qPrintable(s.problem);
        if (!c.connects) {
            EXPECT_FALSE(s.problem.isEmpty());
        }
    }
}

} // namespace
