// SPDX-License-Identifier: Apache-2.0
#include "broker/MqttPublisher.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFile>
#include <arpa/inet.h>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <future>
#include <gtest/gtest.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace velmora;
using namespace velmora::test;

namespace {

// What the child found, as its exit code.
enum Outcome : int {
    Closed = 0,
    NoNamespace = 10, // not allowed to make one here: the case is skipped
    NoQuery, // the publisher never asked the resolver
    StoredTooSoon, // a passage counted as stored while nothing could have stored it
    CloseHung, // the close waited for the lookup
    OutboxWritten, // the thread stored into the outbox after the close gave it up
};

bool Fail(const char *what)
{
    std::fprintf(stderr, "%s: %s\n", what, std::strerror(errno));
    return false;
}

// A network of its own with only loopback, and a resolver that asks 127.0.0.1, where a socket
// takes queries and never answers: a lookup then lasts the resolver's time-out, as behind a
// dead name server.
bool SilentResolver(const QString &folder, int &dns)
{
    if (::unshare(CLONE_NEWNS | CLONE_NEWNET) != 0)
        return Fail("unshare");
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return Fail("mount private");
    const int s = ::socket(AF_INET, SOCK_DGRAM, 0);
    ifreq lo {};
    std::strcpy(lo.ifr_name, "lo");
    if (::ioctl(s, SIOCGIFFLAGS, &lo) != 0)
        return Fail("loopback flags");
    lo.ifr_flags |= IFF_UP;
    if (::ioctl(s, SIOCSIFFLAGS, &lo) != 0)
        return Fail("loopback up");
    const struct
    {
        const char *file;
        QByteArray text;
    } replaced[] = {
        {"/etc/resolv.conf", "nameserver 127.0.0.1\noptions timeout:30 attempts:1\n"},
        {"/etc/nsswitch.conf", "hosts: files dns\n"},
    };
    for (const auto &r : replaced) {
        const QString path = folder + QLatin1Char('/') + QFile::decodeName(r.file).section('/', -1);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(r.text) != r.text.size())
            return Fail("write resolver file");
        f.close();
        if (::mount(QFile::encodeName(path).constData(), r.file, nullptr, MS_BIND, nullptr) != 0)
            return Fail("bind resolver file");
    }
    sockaddr_in at {};
    at.sin_family = AF_INET;
    at.sin_port = htons(53);
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(s, reinterpret_cast<sockaddr *>(&at), sizeof at) != 0)
        return Fail("bind port 53");
    dns = s;
    return true;
}

// Answers each query with "no such name", as a name server that has come back would.
void AnswerNoSuchName(int dns)
{
    unsigned char q[512];
    sockaddr_in from {};
    socklen_t fromLen = sizeof from;
    const ssize_t n
        = ::recvfrom(dns, q, sizeof q, MSG_DONTWAIT, reinterpret_cast<sockaddr *>(&from), &fromLen);
    if (n < 12)
        return;
    ssize_t end = 12; // the question: its name's labels, then type and class
    while (end < n && q[end] != 0)
        end += q[end] + 1;
    end += 5;
    if (end > n)
        return;
    q[2] |= 0x80; // a response
    q[3] = 0x83; // recursion available, no such name
    std::memset(q + 6, 0, 6); // no answer, authority or additional records
    ::sendto(dns, q, size_t(end), 0, reinterpret_cast<sockaddr *>(&from), fromLen);
}

int Threads()
{
    return int(QDir(QStringLiteral("/proc/self/task"))
                   .entryList(QDir::Dirs | QDir::NoDotAndDotDot)
                   .size());
}

QByteArray Contents(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

Outcome CloseDuringALookup(const QString &folder)
{
    int dns = -1;
    if (!SilentResolver(folder, dns))
        return NoNamespace;
    BrokerSettings broker;
    broker.host = QStringLiteral("broker.lookup.test");
    broker.port = 1883;
    broker.station = QStringLiteral("lookup-1");
    const QString outbox = folder + QStringLiteral("/velmora-outbox.txt");
    const int threadsBefore = Threads();
    auto publisher = std::make_unique<MqttPublisher>(
        MqttPublisher::Config {broker, outbox, QByteArray("{\"online\":false}")});
    publisher->start({});
    pollfd query {dns, POLLIN, 0};
    if (::poll(&query, 1, 20000) != 1)
        return NoQuery;
    // The thread is in the lookup now, and stays there for 30 s.
    publisher->add({"lookup-1-a", "{\"number\":1}", 0});
    if (publisher->allStored())
        return StoredTooSoon;
    const QByteArray before = Contents(outbox);
    auto closed = std::async(std::launch::async, [&] { publisher.reset(); });
    if (closed.wait_for(std::chrono::seconds(20)) != std::future_status::ready)
        return CloseHung;
    // The lookup ends; the thread must then end without writing, as another run may own the
    // outbox by now.
    for (int i = 0; i < 200 && Threads() > threadsBefore; ++i) {
        if (::poll(&query, 1, 100) == 1)
            AnswerNoSuchName(dns);
    }
    if (Threads() > threadsBefore)
        return CloseHung;
    if (Contents(outbox) != before)
        return OutboxWritten;
    return Closed;
}

} // namespace

// The broker's name is looked up on the publisher's thread, inside the library, where nothing
// cuts it short. The close does not wait for it: the passage that came meanwhile stays in the
// journal (the gate said no), and the thread, once the lookup ends, leaves the outbox alone.
TEST(PublisherClose, DoesNotWaitForANameLookupTheResolverHoldsUp)
{
    TempDir dir;
    std::fflush(nullptr);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        ::_exit(CloseDuringALookup(dir.path()));
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    const int outcome = WEXITSTATUS(status);
    if (outcome == NoNamespace)
        GTEST_SKIP() << "no network namespace for a silent resolver here";
    static const char *const names[] = {
        "the publisher never asked the resolver", "a passage counted as stored during the lookup",
        "the close waited for the lookup", "the outbox was written after the close"};
    EXPECT_EQ(outcome, Closed) << (outcome > NoNamespace && outcome <= OutboxWritten
                                       ? names[outcome - NoNamespace - 1]
                                       : "the child ended otherwise");
}
