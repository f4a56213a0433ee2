// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "PassageStore.h"
#include "ReceivedPassage.h"
#include "StoredMarks.h"

#include <QByteArray>
#include <QString>
#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <vector>

struct mosquitto;
struct mosquitto_message;

namespace velmora {

// The other end of the broker: takes every station's passages from `<prefix>/+/passages`
// (QoS 1, one client id, a session the broker keeps while it is away), stores each once in the
// station's folder, and tells each station, retained on `<prefix>/<station>/stored`, up to
// which seq it may forget. Its own state is retained on `<prefix>/collectors/<client id>/status`,
// with a last will saying it is offline.
class Collector
{
public:
    struct Config
    {
        QString host;
        int port = 1883;
        QString folder;
        QString prefix = QStringLiteral("velmora");
        QString clientId = QStringLiteral("velmora-collector");
        QString user;
        QString password; // never shown
        bool tls = false;
        QString caFile;
        // How long received passages wait to be synced together, at most.
        std::chrono::milliseconds syncEvery {250};
    };

    enum Exit { Stopped = 0, FolderUnusable = 1, Refused = 3 };

    explicit Collector(Config config);
    ~Collector();
    Collector(const Collector &) = delete;
    Collector &operator=(const Collector &) = delete;

    // Runs until `stop` is set (then whatever was received is stored first) or the broker
    // refuses the collector or its subscription. Messages go to stderr.
    [[nodiscard]] Exit run(const std::atomic<bool> &stop);

private:
    using Steady = std::chrono::steady_clock;

    void setUp();
    void connect();
    void lose(const QString &reason);
    void flush();
    void publishMarks(const std::map<QString, quint64> &marks);
    void publishStatus(bool online);
    void refuseMessage(const QByteArray &topic, const QString &reason);
    void say(const QString &text, bool once);

    static void onConnect(mosquitto *m, void *self, int rc);
    static void onSubscribe(mosquitto *m, void *self, int mid, int count, const int *granted);
    static void onMessage(mosquitto *m, void *self, const mosquitto_message *message);

    const Config m_config;
    const QByteArray m_prefix;
    const QByteArray m_statusTopic;
    std::unique_ptr<PassageStore> m_store;
    std::unique_ptr<StoredMarks> m_marks;
    mosquitto *m_mosq = nullptr;
    bool m_connected = false;
    bool m_everConnected = false;
    std::optional<QString> m_refusal;
    Steady::time_point m_nextAttempt {};
    std::vector<ReceivedPassage> m_toCount; // received, not yet counted as stored
    Steady::time_point m_firstWaiting {};
    Steady::time_point m_nextStatus {};
    bool m_inProblem = false;
    quint64 m_stored = 0;
    quint64 m_repeats = 0;
    quint64 m_refused = 0;
    quint64 m_syncs = 0;
    QString m_problem;
};

} // namespace velmora
