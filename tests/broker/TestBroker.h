// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "e2e/ChildProcess.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <memory>

namespace velmora::test {

// A free TCP port on 127.0.0.1 at the moment of asking.
[[nodiscard]] int FreeLoopbackPort();

// Debian's mosquitto on a free loopback port, with its files in `dir`: users from a password
// file, no anonymous clients, sessions kept across its restarts (so a subscriber misses nothing
// published while it reconnects) and no cap on queued messages.
class TestBroker
{
public:
    static inline const QString StationUser = QStringLiteral("station");
    static inline const QString ReaderUser = QStringLiteral("reader");
    static inline const QString Password = QStringLiteral("right-horse-battery");

    // listenerLines go under the listener: "certfile ..." and "keyfile ..." make it TLS.
    // lastLines end the configuration and override: "persistence false", "max_queued_messages 100".
    explicit TestBroker(QString dir, const QByteArray &listenerLines = QByteArray(),
                        const QByteArray &lastLines = QByteArray());

    // Another user with its password, before start().
    void addUser(const QString &user, const QString &password) const;
    // Writes the access rule file that listenerLines may name with "acl_file".
    void writeAccessRules(const QByteArray &rules) const;
    [[nodiscard]] QString accessRulesPath() const;
    ~TestBroker();

    [[nodiscard]] int port() const { return m_port; }
    // Starts it and waits until it accepts connections; false when it did not come up.
    [[nodiscard]] bool start();
    // SIGTERM: it saves its sessions and ends.
    bool stop();
    // SIGHUP: it reads its configuration again, the access rules with it.
    bool reload();
    [[nodiscard]] QByteArray log() const;
    [[nodiscard]] qint64 pid() const { return m_process->pid(); }

private:
    QString m_dir;
    int m_port;
    std::unique_ptr<ChildProcess> m_process;
};

// mosquitto_sub on the broker with a durable session: every passage message, one per line.
class TestSubscriber
{
public:
    TestSubscriber(const QString &dir, int port, const QString &topic);
    // Starts it and waits for its subscription to be granted.
    [[nodiscard]] bool start();
    // The payloads received so far (lines that are JSON objects).
    [[nodiscard]] QList<QByteArray> messages() const;
    [[nodiscard]] QByteArray errors() const { return m_process->errors(); }

private:
    std::unique_ptr<ChildProcess> m_process;
};

// A certificate authority of its own in `dir`: "my-ca.crt" vouches for "server.crt" (the broker at
// 127.0.0.1) and "other-name.crt" (a broker named gate.example.org, not 127.0.0.1);
// "other-ca.crt" vouches for nothing here. Keys beside them, made now: nothing of any real site.
[[nodiscard]] bool MakeTestCertificates(const QString &dir);

// The retained message of a topic, waiting at most waitS seconds; empty when there is none.
[[nodiscard]] QByteArray RetainedMessage(const QString &dir, int port, const QString &topic,
                                         int waitS);

} // namespace velmora::test
