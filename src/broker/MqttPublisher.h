// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "BrokerSettings.h"
#include "Outbox.h"
#include "StoredWatch.h"

#include <QByteArray>
#include <QString>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <unordered_map>
#include <vector>

struct mosquitto;
struct mosquitto_message;
struct mqtt5__property;
using mosquitto_property = mqtt5__property;

namespace velmora {

// Sends the outbox's passages and the station's status to the broker (libmosquitto). One thread
// of its own owns the outbox file and the connection; the GUI thread only hands over passages
// and the latest status and reads the link's state. A broker that is down, unreachable or
// refusing changes nothing for the GUI thread: passages wait in the outbox, and a new connection
// is tried every second (every ten after a refusal). Each connection starts afresh: passages sent
// on a lost one and never acknowledged are sent again, with their ids. MQTT 5: a passage the
// broker acknowledges with a failure (not authorised, quota, topic name) is no delivery; it stays
// in the outbox, the connection ends, and the next one sends it again.
class MqttPublisher
{
public:
    struct Config
    {
        BrokerSettings broker;
        QString outboxPath;
        QByteArray offlineStatus; // the last will, and the status sent when the program ends
        // With broker.keepUntilStored: waiting passages go again when the mark stood this long.
        std::chrono::seconds resendAfter {60};
    };

    struct State
    {
        bool connected = false; // and not refusing passages
        QString problem; // the latest failure, empty once the broker takes messages again
        std::uint64_t connections = 0; // the times the broker took a message after a failure
        std::uint64_t pending = 0; // passages not yet acknowledged
        std::uint64_t acknowledged = 0; // in this run
    };

    explicit MqttPublisher(Config config);
    // Sends the offline status when connected (waiting at most a second), then ends the thread.
    ~MqttPublisher();
    MqttPublisher(const MqttPublisher &) = delete;
    MqttPublisher &operator=(const MqttPublisher &) = delete;

    // Reads the outbox, adds the `restored` passages it does not hold (by id), rewrites it and
    // starts the thread. Raises when the outbox cannot be read or written.
    void start(const std::vector<Outbox::Entry> &restored);

    // GUI thread: queues the passage; the thread syncs it into the outbox, then sends it.
    void add(Outbox::Entry entry) noexcept;
    // GUI thread: the latest status, retained; sent once connected and whenever it is given.
    void setStatus(QByteArray json);

    [[nodiscard]] State state() const;
    // What the link has to tell since the last call, one sentence per change of its state (a
    // failure, a new kind of refusal, working again); never the password.
    [[nodiscard]] std::vector<QString> takeNews();

    // Waits, at most waitMs, until everything handed over is in the outbox file or storing it
    // failed. True when it is all there.
    bool waitUntilStored(int waitMs);

private:
    using Steady = std::chrono::steady_clock;

    void run();
    void store(std::vector<Outbox::Entry> &incoming);
    void connect();
    void drop(QString reason, std::chrono::seconds retryAfter);
    void publishWindow();
    void settleAcknowledged();
    void settleStored();
    void goodbye();
    void refused(int reasonCode, bool passage);
    void setProblem(const QString &text);
    void setWorking();
    [[nodiscard]] QString failureText(int rc) const;

    static void onConnect(mosquitto *m, void *self, int rc, int flags, const mosquitto_property *);
    static void onDisconnect(mosquitto *m, void *self, int rc, const mosquitto_property *);
    static void onPublish(mosquitto *m, void *self, int mid, int reasonCode,
                          const mosquitto_property *);
    static void onLog(mosquitto *m, void *self, int level, const char *text);
    static void onMessage(mosquitto *m, void *self, const mosquitto_message *message);

    const Config m_config;
    const QByteArray m_passageTopic;
    const QByteArray m_statusTopic;
    const QByteArray m_storedTopic;

    // Shared with the GUI thread, under m_mutex.
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::vector<Outbox::Entry> m_incoming;
    std::optional<QByteArray> m_newStatus;
    bool m_stop = false;
    bool m_storing = false;
    bool m_storeFailing = false; // passages wait for the outbox file to be written again
    State m_state;
    bool m_inProblem = true; // until the first connection: its success is news
    std::vector<QString> m_news;

    // The thread's own.
    Outbox m_outbox;
    mosquitto *m_mosq = nullptr;
    bool m_connected = false;
    std::optional<QString> m_dropReason; // set by a callback: end this connection
    std::chrono::seconds m_retryAfter {1};
    Steady::time_point m_nextAttempt {};
    std::vector<Outbox::Entry> m_unstored; // failed to reach the outbox; tried again
    Steady::time_point m_nextStore {};
    std::map<std::uint64_t, Outbox::Entry> m_pending; // by seq
    std::optional<StoredWatch> m_storedWatch; // with keep_until_stored
    std::uint64_t m_sendFrom = 0; // the first pending passage not sent on this connection
    std::unordered_map<int, std::uint64_t> m_inFlight; // message id -> pending passage
    struct Ack
    {
        int mid;
        int reasonCode;
    };
    std::vector<Ack> m_acked; // what the broker acknowledged, not yet settled
    // Refusals told since passages (true) or the status (false) last got through, by reason
    // code: each kind is told once.
    std::set<std::pair<bool, int>> m_refusalsTold;
    bool m_refusing = false; // passages refused, none accepted since
    QString m_tlsError; // the library's latest TLS error on this connection
    bool m_accepted = false; // the broker accepted this connection (CONNACK)
    std::optional<QByteArray> m_status;
    bool m_statusDirty = false;
    std::optional<int> m_offlineMid;

    std::thread m_thread;
};

} // namespace velmora
