// SPDX-License-Identifier: Apache-2.0
// What a station does with settings that would send a password in the clear or passages to
// another topic, and with passages its broker refuses: against Debian's mosquitto and a plain
// loopback listener that records every byte it is sent.
#include "TestBroker.h"
#include "broker/Outbox.h"
#include "core/FileText.h"
#include "core/SystemClock.h"
#include "support/RecordingDisplay.h"
#include "support/TempDir.h"
#include "support/WaitUntil.h"
#include "ui/StationLink.h"

#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>
#include <arpa/inet.h>
#include <atomic>
#include <gtest/gtest.h>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace velmora;
using namespace velmora::test;

namespace {

// A TCP listener on a free loopback port that answers nothing: every connection's bytes, kept.
class PlainListener
{
public:
    PlainListener()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof a;
        if (m_fd >= 0 && ::bind(m_fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0
            && ::listen(m_fd, 8) == 0
            && ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&a), &size) == 0)
            m_port = ntohs(a.sin_port);
        m_thread = std::thread([this] { run(); });
    }
    ~PlainListener()
    {
        m_stop = true;
        m_thread.join();
        if (m_fd >= 0)
            ::close(m_fd);
    }
    [[nodiscard]] int port() const { return m_port; }
    [[nodiscard]] QList<QByteArray> connections() const
    {
        const std::lock_guard lock(m_mutex);
        return m_received;
    }

private:
    void run()
    {
        while (!m_stop) {
            pollfd p {m_fd, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0)
                continue;
            const int c = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0)
                continue;
            qsizetype index = 0;
            {
                const std::lock_guard lock(m_mutex);
                m_received.append(QByteArray());
                index = m_received.size() - 1;
            }
            // Whatever comes within a second; then the connection ends, unanswered.
            const QDeadlineTimer deadline(1000);
            while (!deadline.hasExpired() && !m_stop) {
                pollfd q {c, POLLIN, 0};
                if (::poll(&q, 1, 50) <= 0)
                    continue;
                char buf[4096];
                const ssize_t n = ::read(c, buf, sizeof buf);
                if (n <= 0)
                    break;
                const std::lock_guard lock(m_mutex);
                m_received[index].append(buf, n);
            }
            ::close(c);
        }
    }

    int m_fd = -1;
    int m_port = 0;
    std::atomic<bool> m_stop {false};
    mutable std::mutex m_mutex;
    QList<QByteArray> m_received;
    std::thread m_thread;
};

struct NoSink final : PassageSink
{
    void passageRecorded(const QString &) noexcept override { }
};

// The link as the window holds it, ticked as the window's timer would.
struct Station
{
    explicit Station(const QByteArray &settings, const TempDir &dir)
    {
        state.counterFrequency = clock.frequency();
        link.start(settings, 0, dir.path("velmora-journal.txt"));
    }
    void runFor(int ms, const std::function<bool()> &until = {})
    {
        const QDeadlineTimer deadline(ms);
        while (!deadline.hasExpired() && !(until && until())) {
            link.tick();
            QThread::msleep(100);
        }
        link.tick();
    }
    [[nodiscard]] QStringList told() const { return display.log.filter(QStringLiteral("Broker:")); }

    SystemClock clock;
    AppState state;
    RecordingDisplay display;
    NoSink journal;
    StationLink link {state, clock, display, journal};
};

const QByteArray Secret = "Secret-Horse-3";

QByteArray MqttSection(int port, const QByteArray &lines)
{
    return "[mqtt]\nhost=127.0.0.1\nport=" + QByteArray::number(port)
        + "\nuser=station\npassword=" + Secret + "\n" + lines;
}

// tls as the operator may write it. Where TLS was asked for, or the value is unreadable, not a
// byte of the login goes out in the clear; an unreadable value connects nowhere at all.
struct TlsCase
{
    const char *name;
    QByteArray tls;
    enum { Tls, Plain, Nothing } sends;
};

class TlsValues : public ::testing::TestWithParam<TlsCase>
{
};

TEST_P(TlsValues, NothingInTheClearWhereTlsWasAskedOrUnreadable)
{
    const TlsCase &c = GetParam();
    TempDir dir;
    PlainListener listener;
    ASSERT_NE(listener.port(), 0);
    Station station(MqttSection(listener.port(), "tls=" + c.tls + "\nstation=s\n"), dir);
    station.runFor(3000, [&] { return !listener.connections().isEmpty(); });
    QThread::msleep(1500); // what the first connection sends
    const QList<QByteArray> received = listener.connections();
    if (c.sends != TlsCase::Plain) {
        for (const QByteArray &bytes : received)
            EXPECT_FALSE(bytes.contains(Secret));
    }
    switch (c.sends) {
    case TlsCase::Tls:
        ASSERT_FALSE(received.isEmpty());
        EXPECT_EQ(received[0].left(1), QByteArray(1, 0x16)) << "a TLS handshake record";
        EXPECT_FALSE(received[0].contains("MQTT"));
        break;
    case TlsCase::Plain:
        // tls=0 is the plain protocol, as the README warns: the login in the clear.
        ASSERT_FALSE(received.isEmpty());
        EXPECT_EQ(received[0].left(1), QByteArray(1, 0x10)) << "an MQTT CONNECT";
        EXPECT_TRUE(received[0].contains("station"));
        EXPECT_TRUE(received[0].contains(Secret));
        break;
    case TlsCase::Nothing:
        EXPECT_TRUE(received.isEmpty()) << received.size() << " connections";
        EXPECT_EQ(station.link.publisher(), nullptr);
        ASSERT_FALSE(station.told().isEmpty());
        EXPECT_TRUE(station.told()[0].contains(QStringLiteral("tls=")))
            << qPrintable(station.told()[0]);
        break;
    }
    for (const QString &line : station.display.log)
        EXPECT_FALSE(line.contains(QString::fromUtf8(Secret))) << qPrintable(line);
}

INSTANTIATE_TEST_SUITE_P(
    Broker, TlsValues,
    ::testing::Values(TlsCase {"One", "1", TlsCase::Tls}, TlsCase {"Zero", "0", TlsCase::Plain},
                      TlsCase {"Yes", "yes", TlsCase::Nothing},
                      TlsCase {"True", "true", TlsCase::Nothing},
                      TlsCase {"OneWithAComment", "1 ; check the certificate", TlsCase::Nothing}),
    [](const ::testing::TestParamInfo<TlsCase> &info) { return std::string(info.param.name); });

// The same values against a broker that speaks TLS only: only tls=1 gets through, and an
// unreadable value never tries.
TEST(TlsValuesAgainstATlsBroker, OnlyTlsOneConnects)
{
    TempDir dir;
    ASSERT_TRUE(MakeTestCertificates(dir.path()));
    TestBroker broker(dir.path("broker"),
                      "certfile " + dir.path("server.crt").toUtf8() + "\nkeyfile "
                          + dir.path("server.key").toUtf8() + "\n");
    broker.addUser(QStringLiteral("station"), QString::fromUtf8(Secret));
    ASSERT_TRUE(broker.start()) << broker.log().constData();
    for (const char *tls : {"1", "0", "yes", "true", "1 ; check the certificate"}) {
        SCOPED_TRACE(tls);
        Station station(MqttSection(broker.port(),
                                    QByteArray("tls=") + tls + "\nca_file="
                                        + dir.path("my-ca.crt").toUtf8() + "\nstation=s\n"),
                        dir);
        MqttPublisher *publisher = station.link.publisher();
        if (QByteArray(tls) != "1") {
            // Unreadable, or a CA file that tls=0 would not use: nothing is tried.
            EXPECT_EQ(publisher, nullptr);
            continue;
        }
        ASSERT_NE(publisher, nullptr);
        station.runFor(8000, [&] { return publisher->state().connected; });
        EXPECT_TRUE(publisher->state().connected) << qPrintable(publisher->state().problem);
    }
    // tls=0 without a CA file: the broker hears no MQTT it can take.
    Station plain(MqttSection(broker.port(), "tls=0\nstation=s\n"), dir);
    ASSERT_NE(plain.link.publisher(), nullptr);
    plain.runFor(3000);
    EXPECT_FALSE(plain.link.publisher()->state().connected);
}

// Names that would take a passage out of its topic: no connection at all, and one line saying
// which value was not taken.
TEST(NamesThatAreNotPlain, ConnectNowhere)
{
    const QByteArray cases[] = {
        "station=a/b\n",
        "station=a+b\n",
        "station=$SYS\n",
        "prefix=$SYS\n",
        QByteArray("prefix=velmora/gate-2/passages\0x\n", 33),
        QByteArray("station=gate\0x\n", 15),
    };
    TempDir dir;
    PlainListener listener;
    for (const QByteArray &lines : cases) {
        SCOPED_TRACE(
            QString::fromUtf8(lines).replace(QChar(0), QStringLiteral("<NUL>")).toStdString());
        Station station(MqttSection(listener.port(), lines), dir);
        station.runFor(1500);
        EXPECT_EQ(station.link.publisher(), nullptr);
        const QStringList told = station.told();
        ASSERT_EQ(told.size(), 2) << qPrintable(told.join('\n')); // the value, and no connection
        EXPECT_TRUE(told[0].contains(QString::fromUtf8(lines.left(lines.indexOf('=')))))
            << qPrintable(told[0]);
        EXPECT_FALSE(told[0].contains(QChar(0)));
    }
    EXPECT_TRUE(listener.connections().isEmpty());
}

const QString PassageLine
    = QStringLiteral("%1\t2026.03.29\t01:59:59.%2\t1\t150\t0001-0000000042\tAnna");

// An access rule that does not let the station publish its passages: the broker acknowledges
// each with "not authorised". They stay in the outbox, the refusal is told once, and once the
// rule allows them they are delivered.
TEST(RefusedPassages, StayInTheOutboxAreToldOnceAndGoOnceTheRuleAllowsThem)
{
    TempDir dir;
    // Debian's mosquitto 2.0.11 ends a client's connection after each publish it denies when
    // max_queued_messages is 0, as the other tests have it; here it has a bound, as by default.
    TestBroker broker(dir.path("broker"),
                      "acl_file " + dir.path("broker/acl").toUtf8() + "\nlog_type all\n",
                      "max_queued_messages 1000\n");
    broker.writeAccessRules("user station\ntopic write test/other/#\n"
                            "user reader\ntopic read test/#\n");
    ASSERT_TRUE(broker.start()) << broker.log().constData();
    TestSubscriber subscriber(dir.path(), broker.port(), QStringLiteral("test/gate-1/passages"));
    ASSERT_TRUE(subscriber.start()) << subscriber.errors().constData();

    Station station("[mqtt]\nhost=127.0.0.1\nport=" + QByteArray::number(broker.port())
                        + "\nuser=station\npassword=" + TestBroker::Password.toUtf8()
                        + "\nstation=gate-1\nprefix=test\n",
                    dir);
    MqttPublisher *publisher = station.link.publisher();
    ASSERT_NE(publisher, nullptr);
    for (int n = 1; n <= 3; ++n)
        station.link.passageRecorded(PassageLine.arg(n).arg(100 + n));
    // The first refusal and two more connections ten seconds apart.
    station.runFor(23000);
    EXPECT_TRUE(broker.log().contains("Denied PUBLISH")) << broker.log().constData();
    EXPECT_EQ(Outbox::ReadPending(dir.path(Outbox::FileName)).size(), 3u);
    EXPECT_EQ(publisher->state().pending, 3u);
    EXPECT_EQ(publisher->state().acknowledged, 0u);
    EXPECT_FALSE(publisher->state().connected);
    EXPECT_TRUE(subscriber.messages().isEmpty());
    const QStringList refusals = station.told().filter(QStringLiteral("refused a passage"));
    ASSERT_EQ(refusals.size(), 1) << qPrintable(station.display.log.join('\n'))
                                  << broker.log().constData();
    EXPECT_TRUE(refusals[0].contains(QStringLiteral("Not authorized"), Qt::CaseInsensitive))
        << qPrintable(refusals[0]);
    EXPECT_TRUE(refusals[0].contains(QStringLiteral("test/gate-1/passages")));
    // The broker took nothing: the link never counted as working, and reconnecting to be refused
    // again says nothing more.
    EXPECT_TRUE(station.told().filter(QStringLiteral("connected to")).isEmpty())
        << qPrintable(station.told().join('\n'));
    EXPECT_EQ(station.told().filter(QStringLiteral("refused the status")).size(), 1)
        << qPrintable(station.told().join('\n'));

    broker.writeAccessRules("user station\ntopic write test/#\nuser reader\ntopic read test/#\n");
    ASSERT_TRUE(broker.reload());
    station.runFor(20000, [&] { return subscriber.messages().size() >= 3; });
    station.runFor(1000);
    ASSERT_EQ(subscriber.messages().size(), 3) << broker.log().constData();
    EXPECT_TRUE(Outbox::ReadPending(dir.path(Outbox::FileName)).empty());
    EXPECT_TRUE(publisher->state().connected);
    // Delivering is news once.
    EXPECT_EQ(station.told().filter(QStringLiteral("connected to")).size(), 1)
        << qPrintable(station.told().join('\n'));
    EXPECT_EQ(station.told().filter(QStringLiteral("refused a passage")).size(), 1);
}

// A station and a name written in Windows-1252: the broker's topic, client id and message carry
// the characters the report shows, as valid UTF-8.
TEST(NamesNotInUtf8, ReachTheBrokerAsTheirWindows1252Characters)
{
    TempDir dir;
    TestBroker broker(dir.path("broker"));
    ASSERT_TRUE(broker.start()) << broker.log().constData();
    const QString zurich = QString::fromUtf8("Z\xC3\xBCrich");
    TestSubscriber subscriber(dir.path(), broker.port(),
                              QStringLiteral("test/") + zurich + QStringLiteral("/passages"));
    ASSERT_TRUE(subscriber.start()) << subscriber.errors().constData();
    Station station("[mqtt]\nhost=127.0.0.1\nport=" + QByteArray::number(broker.port())
                        + "\nuser=station\npassword=" + TestBroker::Password.toUtf8()
                        + "\nstation=Z\xFCrich\nprefix=test\n",
                    dir);
    ASSERT_NE(station.link.publisher(), nullptr) << qPrintable(station.told().join('\n'));
    station.link.passageRecorded(
        DecodeFileBytes("1\t2026.03.29\t01:59:59.875\t1\t150\t0001-0000000042\tRen\xE9\t\x80uro"));
    station.runFor(10000, [&] { return !subscriber.messages().isEmpty(); });
    const QList<QByteArray> messages = subscriber.messages();
    ASSERT_EQ(messages.size(), 1) << broker.log().constData();
    EXPECT_FALSE(messages[0].contains("\\udc")) << messages[0].constData();
    const QJsonObject o = QJsonDocument::fromJson(messages[0]).object();
    EXPECT_EQ(o.value("station").toString(), zurich);
    EXPECT_TRUE(o.value("id").toString().startsWith(zurich + QLatin1Char('-')));
    EXPECT_EQ(
        o.value("names").toArray(),
        (QJsonArray {QString::fromUtf8("Ren\xC3\xA9"), QString::fromUtf8("\xE2\x82\xACuro")}));
    EXPECT_TRUE(broker.log().contains("as test/Z\xC3\xBCrich")) << broker.log().constData();
}

} // namespace
