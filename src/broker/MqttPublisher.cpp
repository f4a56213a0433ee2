// SPDX-License-Identifier: Apache-2.0
#include "MqttPublisher.h"

#include "StoredWatch.h"
#include "core/Errors.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mosquitto.h>
#include <mqtt_protocol.h>
#include <mutex>
#include <optional>
#include <poll.h>
#include <set>
#include <sys/eventfd.h>
#include <unistd.h>
#include <unordered_map>

namespace velmora {

namespace {

// Passages sent and not yet acknowledged, at most: bounds the memory a long outage's backlog
// takes in the library, while keeping a loopback broker busy.
constexpr std::size_t Window = 1000;
constexpr int KeepAliveS = 10;
// The longest sleep while connected: the library's keep-alive and the resend check are timed in
// seconds.
constexpr auto HousekeepingEvery = std::chrono::milliseconds(1000);
constexpr auto RetryAfterFailure = std::chrono::seconds(1);
constexpr auto RetryAfterRefusal = std::chrono::seconds(10);
constexpr auto RetryStoreAfter = std::chrono::seconds(1);

std::once_flag libraryReady;

QString LibraryText(int rc)
{
    if (rc == MOSQ_ERR_ERRNO)
        return QString::fromLocal8Bit(std::strerror(errno));
    return QString::fromUtf8(mosquitto_strerror(rc));
}

} // namespace

class MqttPublisher::Link
{
public:
    explicit Link(Config config);
    ~Link();
    Link(const Link &) = delete;
    Link &operator=(const Link &) = delete;

    void run(std::vector<Outbox::Entry> restored);

    // Either side, under m_mutex.
    void add(Outbox::Entry entry) noexcept;
    void setStatus(QByteArray json);
    [[nodiscard]] State state() const;
    [[nodiscard]] std::vector<QString> takeNews();
    [[nodiscard]] bool allStored() const;
    // The close: the thread stores what was handed over, says goodbye and ends. True once it
    // has; false when it is in a name lookup that only the resolver's time-out ends.
    bool stop();

private:
    using Steady = std::chrono::steady_clock;

    void wake();
    bool openOutbox(std::vector<Outbox::Entry> &restored);
    void store(std::vector<Outbox::Entry> &incoming);
    void connect();
    void drop(QString reason, std::chrono::seconds retryAfter);
    void sendStatus();
    void publishWindow();
    void sleepAndServe(int sleepMs);
    [[nodiscard]] int sleepMs() const;
    void serve(short events);
    void settleAcknowledged();
    void settleStored();
    void goodbye();
    void refused(int reasonCode, bool passage);
    void setProblem(const QString &text);
    void setWorking();
    void setLookingUp(bool lookingUp);
    [[nodiscard]] bool stopping() const; // a new connection would only be dropped again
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
    const int m_wakeFd; // an eventfd: a hand-over or the close wakes the thread

    // Shared with the GUI thread, under m_mutex.
    mutable std::mutex m_mutex;
    std::condition_variable m_ended;
    std::vector<Outbox::Entry> m_incoming;
    std::optional<QByteArray> m_newStatus;
    bool m_stop = false;
    bool m_opened = false; // the outbox is read and takes passages
    bool m_storing = false;
    bool m_storeFailing = false; // passages wait for the outbox file to be written again
    bool m_lookingUp = false; // in the broker's name lookup, which nothing can cut short
    bool m_done = false; // the thread has ended
    bool m_abandoned = false; // closed during a lookup: the outbox may have a new owner by now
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
};

// ---- The handle, on the GUI thread ------------------------------------------------------------

MqttPublisher::MqttPublisher(Config config)
    : m_link(std::make_shared<Link>(std::move(config)))
{
}

MqttPublisher::~MqttPublisher()
{
    if (!m_thread.joinable())
        return;
    // A lookup ends at the resolver's time-out, seconds away; the thread then finds the stop
    // and ends on its own, holding the link. What it had not stored is still in the journal.
    if (m_link->stop())
        m_thread.join();
    else
        m_thread.detach();
}

void MqttPublisher::start(std::vector<Outbox::Entry> restored)
{
    m_thread = std::thread([link = m_link, restored = std::move(restored)]() mutable {
        link->run(std::move(restored));
    });
}

void MqttPublisher::add(Outbox::Entry entry) noexcept
{
    m_link->add(std::move(entry));
}

void MqttPublisher::setStatus(QByteArray json)
{
    m_link->setStatus(std::move(json));
}

MqttPublisher::State MqttPublisher::state() const
{
    return m_link->state();
}

std::vector<QString> MqttPublisher::takeNews()
{
    return m_link->takeNews();
}

bool MqttPublisher::allStored() const
{
    return m_link->allStored();
}

// ---- The link: what both threads share --------------------------------------------------------

MqttPublisher::Link::Link(Config config)
    : m_config(std::move(config))
    , m_passageTopic(m_config.broker.passageTopic().toUtf8())
    , m_statusTopic(m_config.broker.statusTopic().toUtf8())
    , m_storedTopic(m_config.broker.storedTopic().toUtf8())
    , m_wakeFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
    , m_outbox(m_config.outboxPath)
{
    if (m_wakeFd < 0)
        throw VelmoraError(
            QStringLiteral("cannot set up the broker link: %1").arg(LibraryText(MOSQ_ERR_ERRNO)));
    if (m_config.broker.keepUntilStored)
        m_storedWatch.emplace(m_config.broker.station, m_config.resendAfter);
    std::call_once(libraryReady, [] { mosquitto_lib_init(); });
}

MqttPublisher::Link::~Link()
{
    if (m_mosq)
        mosquitto_destroy(m_mosq);
    ::close(m_wakeFd);
}

void MqttPublisher::Link::wake()
{
    // Counts up; it cannot fail short of 2^64 - 1 wake-ups not taken.
    const eventfd_t one = 1;
    [[maybe_unused]] const int rc = ::eventfd_write(m_wakeFd, one);
}

void MqttPublisher::Link::add(Outbox::Entry entry) noexcept
{
    try {
        {
            const std::lock_guard lock(m_mutex);
            if (m_state.off)
                return;
            m_incoming.push_back(std::move(entry));
            ++m_state.pending;
        }
        wake();
    } catch (...) {
        // Out of memory: the journal still has the passage, and the next start sends it.
    }
}

void MqttPublisher::Link::setStatus(QByteArray json)
{
    {
        const std::lock_guard lock(m_mutex);
        m_newStatus = std::move(json);
    }
    wake();
}

MqttPublisher::State MqttPublisher::Link::state() const
{
    const std::lock_guard lock(m_mutex);
    return m_state;
}

std::vector<QString> MqttPublisher::Link::takeNews()
{
    const std::lock_guard lock(m_mutex);
    return std::exchange(m_news, {});
}

bool MqttPublisher::Link::allStored() const
{
    const std::lock_guard lock(m_mutex);
    if (m_state.off)
        return true;
    return m_opened && m_incoming.empty() && !m_storing && !m_storeFailing;
}

bool MqttPublisher::Link::stop()
{
    std::unique_lock lock(m_mutex);
    m_stop = true;
    wake();
    m_ended.wait(lock, [this] { return m_done || m_lookingUp; });
    m_abandoned = !m_done;
    return m_done;
}

// ---- The publisher's thread -------------------------------------------------------------------

void MqttPublisher::Link::run(std::vector<Outbox::Entry> restored)
{
    const bool opened = openOutbox(restored);
    std::unique_lock lock(m_mutex);
    while (opened && !m_stop) {
        std::vector<Outbox::Entry> incoming = std::exchange(m_incoming, {});
        std::optional<QByteArray> status = std::exchange(m_newStatus, std::nullopt);
        m_storing = !incoming.empty();
        lock.unlock();

        store(incoming);
        if (status) {
            m_status = std::move(status);
            m_statusDirty = true;
        }
        if (!m_mosq && Steady::now() >= m_nextAttempt && !stopping())
            connect();
        if (m_mosq && m_connected) {
            sendStatus();
            publishWindow();
        }

        lock.lock();
        m_storing = false;
        m_storeFailing = !m_unstored.empty();
        m_state.pending = m_pending.size() + m_unstored.size() + m_incoming.size();
        if (m_stop)
            break;
        // Work that waits keeps the thread awake, but never keeps the socket unserved.
        const bool more = !m_incoming.empty() || m_newStatus;
        lock.unlock();
        sleepAndServe(more ? 0 : sleepMs());
        lock.lock();
    }
    // What came with the close is stored; the connection ends without waiting on the broker.
    std::vector<Outbox::Entry> incoming = std::exchange(m_incoming, {});
    const bool mayStore = opened && !m_abandoned;
    lock.unlock();
    if (mayStore)
        store(incoming);
    goodbye();
    lock.lock();
    m_done = true;
    m_ended.notify_all();
}

bool MqttPublisher::Link::openOutbox(std::vector<Outbox::Entry> &restored)
{
    try {
        for (Outbox::Entry &e : m_outbox.open(restored))
            m_pending.emplace(e.seq, std::move(e));
    } catch (const VelmoraError &e) {
        const QString text = e.message() + QStringLiteral("; passages are not sent in this run");
        const std::lock_guard lock(m_mutex);
        m_news.push_back(text);
        m_state.problem = text;
        m_state.off = true;
        m_state.pending = 0;
        m_incoming.clear();
        return false;
    }
    const std::lock_guard lock(m_mutex);
    m_opened = true;
    m_state.pending = m_pending.size() + m_incoming.size();
    return true;
}

// Until the socket has something to read or can take what waits to be written, a hand-over
// comes, or the next retry or the library's housekeeping is due.
void MqttPublisher::Link::sleepAndServe(int waitMs)
{
    const int socket = m_mosq ? mosquitto_socket(m_mosq) : -1;
    pollfd fds[2] = {{m_wakeFd, POLLIN, 0}, {socket, POLLIN, 0}};
    if (socket >= 0 && mosquitto_want_write(m_mosq))
        fds[1].events |= POLLOUT;
    const int n = ::poll(fds, socket >= 0 ? 2 : 1, waitMs);
    if (n < 0)
        return; // a signal: the loop comes round again
    if (fds[0].revents) {
        eventfd_t taken = 0;
        [[maybe_unused]] const int rc = ::eventfd_read(m_wakeFd, &taken);
    }
    if (m_mosq)
        serve(socket >= 0 ? fds[1].revents : 0);
}

int MqttPublisher::Link::sleepMs() const
{
    using std::chrono::duration_cast;
    using std::chrono::milliseconds;
    const auto now = Steady::now();
    auto until = m_mosq ? now + HousekeepingEvery : m_nextAttempt;
    if (!m_unstored.empty())
        until = std::min(until, m_nextStore);
    const auto wait = duration_cast<milliseconds>(until - now).count() + 1;
    return int(
        std::clamp<long long>(wait, 0, duration_cast<milliseconds>(RetryAfterRefusal).count()));
}

void MqttPublisher::Link::serve(short events)
{
    int rc = MOSQ_ERR_SUCCESS;
    if (events & (POLLIN | POLLHUP | POLLERR))
        rc = mosquitto_loop_read(m_mosq, 1);
    if (rc == MOSQ_ERR_SUCCESS && (events & POLLOUT) && mosquitto_socket(m_mosq) >= 0)
        rc = mosquitto_loop_write(m_mosq, 1);
    if (rc == MOSQ_ERR_SUCCESS)
        rc = mosquitto_loop_misc(m_mosq);
    settleAcknowledged();
    settleStored();
    if (m_dropReason)
        drop(std::move(*m_dropReason), m_retryAfter);
    else if (rc != MOSQ_ERR_SUCCESS)
        drop((m_accepted ? QStringLiteral("connection to the broker at %1 lost: %2")
                         : QStringLiteral("cannot connect to the broker at %1: %2"))
                 .arg(m_config.broker.where(), failureText(rc)),
             RetryAfterFailure);
}

bool MqttPublisher::Link::stopping() const
{
    const std::lock_guard lock(m_mutex);
    return m_stop;
}

void MqttPublisher::Link::setLookingUp(bool lookingUp)
{
    const std::lock_guard lock(m_mutex);
    m_lookingUp = lookingUp;
    if (lookingUp)
        m_ended.notify_all();
}

void MqttPublisher::Link::sendStatus()
{
    if (!m_statusDirty || !m_status)
        return;
    m_statusDirty = false;
    mosquitto_publish(m_mosq, nullptr, m_statusTopic.constData(), int(m_status->size()),
                      m_status->constData(), 1, true);
}

void MqttPublisher::Link::store(std::vector<Outbox::Entry> &incoming)
{
    if (!m_unstored.empty() && (!incoming.empty() || Steady::now() >= m_nextStore)) {
        incoming.insert(incoming.begin(), std::make_move_iterator(m_unstored.begin()),
                        std::make_move_iterator(m_unstored.end()));
        m_unstored.clear();
    }
    if (incoming.empty())
        return;
    try {
        m_outbox.append(incoming);
    } catch (const VelmoraError &e) {
        // Not sent before it is on disk: a crash must not lose what the broker never had. The
        // journal holds it meanwhile.
        setProblem(e.message());
        m_unstored = std::move(incoming);
        m_nextStore = Steady::now() + RetryStoreAfter;
        return;
    }
    for (Outbox::Entry &e : incoming)
        m_pending.emplace(e.seq, std::move(e));
}

void MqttPublisher::Link::connect()
{
    const BrokerSettings &b = m_config.broker;
    const QByteArray clientId = b.clientId().toUtf8();
    m_tlsError.clear();
    m_accepted = false;
    m_mosq = mosquitto_new(clientId.constData(), true, this);
    if (!m_mosq) {
        drop(QStringLiteral("cannot set up the broker connection: %1")
                 .arg(LibraryText(MOSQ_ERR_ERRNO)),
             RetryAfterFailure);
        return;
    }
    // MQTT 5: only its acknowledgements say whether the broker took a passage or refused it.
    mosquitto_int_option(m_mosq, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V5);
    // The window below limits what is in flight; the library need not hold messages back.
    mosquitto_max_inflight_messages_set(m_mosq, 0);
    mosquitto_connect_v5_callback_set(m_mosq, &Link::onConnect);
    mosquitto_disconnect_v5_callback_set(m_mosq, &Link::onDisconnect);
    mosquitto_publish_v5_callback_set(m_mosq, &Link::onPublish);
    mosquitto_log_callback_set(m_mosq, &Link::onLog);
    mosquitto_message_callback_set(m_mosq, &Link::onMessage);
    mosquitto_will_set(m_mosq, m_statusTopic.constData(), int(m_config.offlineStatus.size()),
                       m_config.offlineStatus.constData(), 1, true);
    if (!b.user.isEmpty()) {
        const QByteArray user = b.user.toUtf8();
        const QByteArray password = b.password.toUtf8();
        mosquitto_username_pw_set(m_mosq, user.constData(),
                                  b.password.isEmpty() ? nullptr : password.constData());
    }
    if (b.tls) {
        // The broker's certificate and host name are checked against the CA file; never skipped.
        const QByteArray caFile = b.caFile.toLocal8Bit();
        const int rc = mosquitto_tls_set(m_mosq, caFile.isEmpty() ? nullptr : caFile.constData(),
                                         caFile.isEmpty() ? "/etc/ssl/certs" : nullptr, nullptr,
                                         nullptr, nullptr);
        if (rc != MOSQ_ERR_SUCCESS) {
            drop(QStringLiteral("cannot use the CA file \"%1\" for the broker: %2")
                     .arg(b.caFile, LibraryText(rc)),
                 RetryAfterRefusal);
            return;
        }
    }
    const QByteArray host = b.host.toUtf8();
    // A name is looked up here, in the library, and may take the resolver's whole time-out.
    in6_addr numeric {};
    const bool name = ::inet_pton(AF_INET, host.constData(), &numeric) != 1
        && ::inet_pton(AF_INET6, host.constData(), &numeric) != 1;
    if (name)
        setLookingUp(true);
    const int rc = mosquitto_connect_async(m_mosq, host.constData(), b.port, KeepAliveS);
    if (name)
        setLookingUp(false);
    if (rc != MOSQ_ERR_SUCCESS)
        drop(QStringLiteral("cannot reach the broker at %1: %2").arg(b.where(), failureText(rc)),
             RetryAfterFailure);
}

void MqttPublisher::Link::drop(QString reason, std::chrono::seconds retryAfter)
{
    // A connection ended for a refusal ends cleanly: the station is there, only not delivering,
    // and the broker should not announce it offline.
    if (m_mosq && m_connected && m_refusing)
        mosquitto_disconnect(m_mosq);
    if (m_mosq)
        mosquitto_destroy(m_mosq);
    m_mosq = nullptr;
    m_connected = false;
    m_dropReason.reset();
    m_retryAfter = RetryAfterFailure;
    // What was sent and not acknowledged goes again on the next connection.
    m_inFlight.clear();
    m_acked.clear();
    m_sendFrom = 0;
    m_nextAttempt = Steady::now() + retryAfter;
    m_statusDirty = true;
    setProblem(reason);
}

void MqttPublisher::Link::publishWindow()
{
    while (m_inFlight.size() < Window) {
        const auto it = m_pending.lower_bound(m_sendFrom);
        if (it == m_pending.end())
            return;
        int mid = 0;
        const int rc = mosquitto_publish(m_mosq, &mid, m_passageTopic.constData(),
                                         int(it->second.message.size()),
                                         it->second.message.constData(), 1, false);
        if (rc != MOSQ_ERR_SUCCESS) {
            m_dropReason = QStringLiteral("cannot send to the broker at %1: %2")
                               .arg(m_config.broker.where(), LibraryText(rc));
            return;
        }
        m_inFlight[mid] = it->first;
        m_sendFrom = it->first + 1;
    }
}

void MqttPublisher::Link::settleAcknowledged()
{
    if (m_acked.empty())
        return;
    std::vector<QByteArray> ids;
    for (const Ack &ack : std::exchange(m_acked, {})) {
        const auto f = m_inFlight.find(ack.mid);
        const bool passage = f != m_inFlight.end();
        if (ack.reasonCode >= 0x80) {
            // Not delivered: the passage stays pending, for the next connection.
            refused(ack.reasonCode, passage);
            if (passage)
                m_inFlight.erase(f);
            continue;
        }
        if (!passage) {
            std::erase_if(m_refusalsTold, [](const auto &k) { return !k.first; });
            // The status went through: the link works, unless only passages are refused.
            if (!m_refusing)
                setWorking();
            continue;
        }
        const auto p = m_pending.find(f->second);
        m_inFlight.erase(f);
        if (p == m_pending.end())
            continue;
        ids.push_back(p->second.id);
        if (!m_storedWatch) // else kept until the collector's mark covers it
            m_pending.erase(p);
    }
    if (ids.empty())
        return;
    if (m_refusing) {
        // Passages get through again: a later refusal is news.
        m_refusing = false;
        std::erase_if(m_refusalsTold, [](const auto &k) { return k.first; });
    }
    setWorking();
    {
        const std::lock_guard lock(m_mutex);
        m_state.acknowledged += ids.size();
    }
    if (m_storedWatch)
        return;
    try {
        m_outbox.acknowledge(ids);
        if (m_outbox.wantsCompaction())
            m_outbox.compact();
    } catch (const VelmoraError &e) {
        // An acknowledgement that is not written sends the passage again at the next start.
        setProblem(e.message());
    }
}

void MqttPublisher::Link::settleStored()
{
    if (!m_storedWatch)
        return;
    if (const auto mark = m_storedWatch->takeMark()) {
        m_pending.erase(m_pending.begin(), m_pending.upper_bound(*mark));
        try {
            m_outbox.settleStored(*mark);
            if (m_outbox.wantsCompaction())
                m_outbox.compact();
        } catch (const VelmoraError &e) {
            // A mark that is not written keeps those passages until the next start.
            setProblem(e.message());
        }
    }
    // Each connection sends everything that waits anyway; while connected, only a mark that
    // stands still does.
    if (m_storedWatch->resendDue(m_connected && !m_pending.empty(), Steady::now()))
        m_sendFrom = 0;
}

// The will is the offline status: a DISCONNECT that asks for it, or a connection cut short
// before the DISCONNECT goes out, both have the broker tell it. Nothing here waits on the
// broker; what it had not acknowledged goes again at the next start.
void MqttPublisher::Link::goodbye()
{
    if (!m_mosq)
        return;
    if (m_connected)
        mosquitto_disconnect_v5(m_mosq, MQTT_RC_DISCONNECT_WITH_WILL_MSG, nullptr);
    mosquitto_destroy(m_mosq);
    m_mosq = nullptr;
}

void MqttPublisher::Link::refused(int reasonCode, bool passage)
{
    const QString text
        = QStringLiteral("the broker at %1 refused %2 on \"%3\": %4 (reason code 0x%5)")
              .arg(m_config.broker.where(),
                   passage ? QStringLiteral("a passage") : QStringLiteral("the status"),
                   QString::fromUtf8(passage ? m_passageTopic : m_statusTopic),
                   QString::fromUtf8(mosquitto_reason_string(reasonCode)))
              .arg(reasonCode, 2, 16, QLatin1Char('0'));
    const bool news = m_refusalsTold.insert({passage, reasonCode}).second;
    {
        const std::lock_guard lock(m_mutex);
        if (news)
            m_news.push_back(text);
        if (passage || m_inProblem)
            m_state.problem = text;
    }
    if (!passage)
        return;
    m_refusing = true;
    {
        const std::lock_guard lock(m_mutex);
        m_inProblem = true;
        m_state.connected = false;
    }
    // Sending the rest would be refused as well; the next connection sends them all again.
    m_dropReason = text;
    m_retryAfter = RetryAfterRefusal;
}

void MqttPublisher::Link::setProblem(const QString &text)
{
    const std::lock_guard lock(m_mutex);
    // The first failure of a run is news; so is the first before any connection.
    if (!m_inProblem || m_state.problem.isEmpty())
        m_news.push_back(text);
    m_inProblem = true;
    m_state.problem = text;
    m_state.connected = false;
}

// Told once the broker took a message, not at its CONNACK: a broker that drops each connection
// right after accepting it would otherwise be told "connected" and "lost" every second.
void MqttPublisher::Link::setWorking()
{
    const std::lock_guard lock(m_mutex);
    if (!m_inProblem)
        return;
    m_news.push_back(QStringLiteral("connected to %1").arg(m_config.broker.where()));
    m_inProblem = false;
    m_state.problem.clear();
    m_state.connected = true;
    ++m_state.connections;
}

// The library's text for rc; for a TLS failure the reason OpenSSL gave, which names the
// certificate check when that is what failed.
QString MqttPublisher::Link::failureText(int rc) const
{
    if (m_tlsError.isEmpty())
        return LibraryText(rc);
    if (m_tlsError.contains(QLatin1String("certificate verify failed"))) {
        const QString ca = m_config.broker.caFile.isEmpty()
            ? QStringLiteral("the system's certificates")
            : QStringLiteral("\"%1\"").arg(m_config.broker.caFile);
        return QStringLiteral("the broker's certificate did not pass the check against %1 "
                              "(or is not for the host \"%2\"): %3")
            .arg(ca, m_config.broker.host, m_tlsError);
    }
    return QStringLiteral("TLS failed: ") + m_tlsError;
}

// ---- Callbacks, on the publisher's thread inside mosquitto_loop --------------------------------

void MqttPublisher::Link::onConnect(mosquitto *, void *self, int rc, int,
                                    const mosquitto_property *)
{
    auto *p = static_cast<Link *>(self);
    if (rc == 0) {
        if (p->m_storedWatch)
            mosquitto_subscribe(p->m_mosq, nullptr, p->m_storedTopic.constData(), 1);
        p->m_connected = true;
        p->m_accepted = true;
        p->m_statusDirty = true;
        // While passages are refused, the link counts as down until one gets through.
        if (!p->m_refusing) {
            const std::lock_guard lock(p->m_mutex);
            p->m_state.connected = true;
        }
        return;
    }
    // MQTT 5 reason codes start at 0x80; a broker that answers in MQTT 3 sends its own codes.
    const char *reason = rc >= 0x80 ? mosquitto_reason_string(rc) : mosquitto_connack_string(rc);
    p->m_dropReason = QStringLiteral("the broker at %1 refused the connection: %2")
                          .arg(p->m_config.broker.where(), QString::fromUtf8(reason));
    p->m_retryAfter = RetryAfterRefusal;
}

void MqttPublisher::Link::onDisconnect(mosquitto *, void *self, int rc, const mosquitto_property *)
{
    auto *p = static_cast<Link *>(self);
    p->m_connected = false;
    if (rc != 0 && !p->m_dropReason)
        p->m_dropReason = (p->m_accepted ? QStringLiteral("connection to the broker at %1 lost: %2")
                                         : QStringLiteral("cannot connect to the broker at %1: %2"))
                              .arg(p->m_config.broker.where(),
                                   rc >= 0x80 ? QString::fromUtf8(mosquitto_reason_string(rc))
                                              : p->failureText(rc));
}

void MqttPublisher::Link::onPublish(mosquitto *, void *self, int mid, int reasonCode,
                                    const mosquitto_property *)
{
    auto *p = static_cast<Link *>(self);
    p->m_acked.push_back({mid, reasonCode});
}

void MqttPublisher::Link::onLog(mosquitto *, void *self, int level, const char *text)
{
    auto *p = static_cast<Link *>(self);
    // "OpenSSL Error[0]: error:0A000086:SSL routines::certificate verify failed"
    const QString line = QString::fromUtf8(text);
    const qsizetype at = line.lastIndexOf(QLatin1Char(':'));
    if (level == MOSQ_LOG_ERR && line.startsWith(QLatin1String("OpenSSL Error")) && at > 0)
        p->m_tlsError = line.mid(at + 1).trimmed();
}

void MqttPublisher::Link::onMessage(mosquitto *, void *self, const mosquitto_message *message)
{
    auto *p = static_cast<Link *>(self);
    if (p->m_storedWatch && p->m_storedTopic == message->topic)
        p->m_storedWatch->offer(
            QByteArray(static_cast<const char *>(message->payload), message->payloadlen),
            Steady::now());
}

} // namespace velmora
