// SPDX-License-Identifier: Apache-2.0
#include "TestBroker.h"
#include "support/WaitUntil.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

namespace velmora::test {

namespace {

// Runs mosquitto as a child process on a loopback port and supplies what tests need around it:
// users, access rules, subscribers and certificates. Constructing a TestBroker picks the port and
// writes the password and configuration files; the process is launched only by start(), which
// returns once the port accepts connections. The clients log in as the reader user with the shared
// password the constructor put in the password file. MakeTestCertificates must run before a broker
// whose listener lines name its files is started.
sockaddr_in Loopback(int port)
{
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

// A single connection attempt, closed at once. Success shows only that something listens on the
// port, which is why start() also checks that its own process is running.
bool Accepts(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const sockaddr_in a = Loopback(port);
    const bool ok = ::connect(fd, reinterpret_cast<const sockaddr *>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

// With `create`, mosquitto_passwd starts a new file and discards an existing one, so only the
// first user may be added that way. The call waits for the tool to finish, so additions to the
// same file follow one another.
void AddUser(const QString &file, const QString &user, bool create,
             const QString &password = TestBroker::Password)
{
    QStringList args;
    if (create)
        args << QStringLiteral("-c");
    args << QStringLiteral("-b") << file << user << password;
    QProcess::execute(QStringLiteral(VELMORA_MOSQUITTO_PASSWD), args);
}

} // namespace

// Binding to port 0 lets the kernel choose a free port, and getsockname reads the choice back into
// the address. The socket is closed before returning so that the broker can bind the port itself;
// the number is not reserved meanwhile. Returns 0 on failure, which start() turns into false.
int FreeLoopbackPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = Loopback(0);
    socklen_t size = sizeof a;
    int port = 0;
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0
        && ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &size) == 0)
        port = ntohs(a.sin_port);
    if (fd >= 0)
        ::close(fd);
    return port;
}

// `listenerLines` go straight after the listener line, where options such as certfile and keyfile
// apply to that listener; `lastLines` end the file. The stderr log destination is what log()
// depends on, and a queue limit of 0 means no limit, so messages held for an absent subscriber are
// not dropped by count.
TestBroker::TestBroker(QString dir, const QByteArray &listenerLines, const QByteArray &lastLines)
    : m_dir(std::move(dir))
    , m_port(FreeLoopbackPort())
{
    QDir().mkpath(m_dir);
    const QString passwords = QDir(m_dir).filePath(QStringLiteral("passwords"));
    AddUser(passwords, StationUser, true);
    AddUser(passwords, ReaderUser, false);
    QByteArray conf = "listener " + QByteArray::number(m_port) + " 127.0.0.1\n" + listenerLines
        + "allow_anonymous false\n"
          "password_file "
        + passwords.toUtf8()
        + "\n"
          "persistence true\n"
          "persistence_location "
        + m_dir.toUtf8()
        + "/\n"
          "max_queued_messages 0\n"
          "log_dest stderr\n";
    // Started as root it would switch to the user "mosquitto", who cannot use these files.
    if (const passwd *me = ::getpwuid(::geteuid()))
        conf += "user " + QByteArray(me->pw_name) + "\n";
    conf += lastLines;
    QFile f(QDir(m_dir).filePath(QStringLiteral("mosquitto.conf")));
    if (f.open(QIODevice::WriteOnly))
        f.write(conf);
    m_process = std::make_unique<ChildProcess>(
        QStringLiteral(VELMORA_MOSQUITTO),
        QStringList {QStringLiteral("-c"), QDir(m_dir).filePath(QStringLiteral("mosquitto.conf"))},
        m_dir, QStringLiteral("mosquitto"));
}

TestBroker::~TestBroker() = default;

bool TestBroker::start()
{
    if (m_port == 0 || !m_process->start())
        return false;
    // The wait also ends when the process dies, for instance over a bad configuration line,
    // instead of using up the 15 s. The second running() check then turns that early end into
    // false.
    return WaitUntil([&] { return !m_process->running() || Accepts(m_port); }, 15000)
        && m_process->running();
}

bool TestBroker::stop()
{
    return m_process->terminate(15000);
}

// The broker reads the password file when it starts, so a user added to a running broker counts
// only after reload().
void TestBroker::addUser(const QString &user, const QString &password) const
{
    AddUser(QDir(m_dir).filePath(QStringLiteral("passwords")), user, false, password);
}

// The pid must be positive because kill() with 0 would signal the test's own process group. True
// means the signal was sent, not that the broker has finished rereading its files.
bool TestBroker::reload()
{
    const qint64 pid = m_process->pid();
    return pid > 0 && ::kill(pid_t(pid), SIGHUP) == 0;
}

// The constructor writes no acl_file line itself, so these rules take effect only if the caller's
// configuration lines name this path.
QString TestBroker::accessRulesPath() const
{
    return QDir(m_dir).filePath(QStringLiteral("acl"));
}

// Opening for writing empties the file, so the given rules replace the earlier ones. A running
// broker takes them up on reload().
void TestBroker::writeAccessRules(const QByteArray &rules) const
{
    QFile f(accessRulesPath());
    if (f.open(QIODevice::WriteOnly))
        f.write(rules);
}

QByteArray TestBroker::log() const
{
    return m_process->errors();
}

// The fixed client id together with -c asks for a lasting session: the broker keeps the
// subscription and queues QoS 1 messages while the subscriber is away. Two subscribers running at
// once on one broker would push each other out, as they share the id. The -d output carries the
// SUBACK that start() waits for.
TestSubscriber::TestSubscriber(const QString &dir, int port, const QString &topic)
    // Line-buffered: its output goes to a file, which the test reads as it grows.
    : m_process(std::make_unique<ChildProcess>(
        QStringLiteral("stdbuf"),
        QStringList {QStringLiteral("-oL"), QStringLiteral(VELMORA_MOSQUITTO_SUB),
                     QStringLiteral("-h"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"),
                     QString::number(port), QStringLiteral("-u"), TestBroker::ReaderUser,
                     QStringLiteral("-P"), TestBroker::Password, QStringLiteral("-i"),
                     QStringLiteral("velmora-test-subscriber"), QStringLiteral("-c"),
                     QStringLiteral("-q"), QStringLiteral("1"), QStringLiteral("-d"),
                     QStringLiteral("-t"), topic},
        dir, QStringLiteral("subscriber")))
{
}

// Once the SUBACK is in the output the subscription stands, so a message published after a true
// result is not missed for want of a subscriber.
bool TestSubscriber::start()
{
    return m_process->start()
        && WaitUntil([&] { return m_process->output().contains("SUBACK"); }, 15000);
}

// Debug lines and payloads share the output, so only lines in braces are taken: {"number":1} is
// kept, a line about a received PUBLISH is not. Payloads must therefore be JSON objects on one
// line.
QList<QByteArray> TestSubscriber::messages() const
{
    QList<QByteArray> out;
    for (const QByteArray &line : m_process->output().split('\n')) {
        if (line.startsWith('{') && line.endsWith('}'))
            out << line;
    }
    return out;
}

// A retained message arrives right after subscribing, and -C 1 ends the client at the first one.
// If none comes, -W ends it after `waitS` seconds and the result is empty.
QByteArray RetainedMessage(const QString &dir, int port, const QString &topic, int waitS)
{
    QProcess p;
    p.setWorkingDirectory(dir);
    p.start(QStringLiteral(VELMORA_MOSQUITTO_SUB),
            {QStringLiteral("-h"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"),
             QString::number(port), QStringLiteral("-u"), TestBroker::ReaderUser,
             QStringLiteral("-P"), TestBroker::Password, QStringLiteral("-C"), QStringLiteral("1"),
             QStringLiteral("-W"), QString::number(waitS), QStringLiteral("-t"), topic});
    // Allows 5 s beyond the client's own limit, so that it normally ends by itself: a `waitS` of 3
    // gives 8000 ms.
    p.waitForFinished((waitS + 5) * 1000);
    return p.readAllStandardOutput().trimmed();
}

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

bool WriteText(const QString &path, const QByteArray &text)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(text) == text.size();
}

// A server key and certificate "<stem>.key" and "<stem>.crt", signed by my-ca, for `names`.
bool SignedCertificate(const QString &dir, const QString &stem, const QByteArray &names)
{
    // -nodes leaves the key unencrypted, so neither openssl nor the broker stops to ask for a
    // passphrase.
    const QStringList key {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};
    // The names are written first because signing reads them from the .cnf file through -extfile;
    // the request itself carries them only as its common name. my-ca.crt and my-ca.key must
    // already be in `dir`.
    return WriteText(QDir(dir).filePath(stem + ".cnf"), "subjectAltName=" + names + "\n")
        && OpenSsl(dir,
                   QStringList {"req", "-subj", "/CN=" + QString::fromUtf8(names), "-keyout",
                                stem + ".key", "-out", stem + ".csr"}
                       + key)
        && OpenSsl(dir,
                   {"x509", "-req", "-days", "2", "-in", stem + ".csr", "-CA", "my-ca.crt",
                    "-CAkey", "my-ca.key", "-CAcreateserial", "-extfile", stem + ".cnf", "-out",
                    stem + ".crt"});
}

} // namespace

bool MakeTestCertificates(const QString &dir)
{
    const QStringList key {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};
    return OpenSsl(dir,
                   QStringList {"req", "-x509", "-days", "2", "-subj", "/CN=velmora test CA",
                                "-keyout", "my-ca.key", "-out", "my-ca.crt"}
                       + key)
        && OpenSsl(dir,
                   QStringList {"req", "-x509", "-days", "2", "-subj", "/CN=other CA", "-keyout",
                                "other-ca.key", "-out", "other-ca.crt"}
                       + key)
        && SignedCertificate(dir, QStringLiteral("server"), "IP:127.0.0.1")
        && SignedCertificate(dir, QStringLiteral("other-name"), "DNS:gate.example.org");
}

} // namespace velmora::test
