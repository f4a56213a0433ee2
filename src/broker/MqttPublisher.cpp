// SPDX-License-Identifier: Apache-2.0
#include "MqttPublisher.h"

#include "core/Errors.h"

#include <QSet>
#include <cerrno>
#include <cstring>
#include <mosquitto.h>

namespace velmora {

namespace {

// Passages sent and not yet acknowledged, at most: bounds the memory a long outage's backlog
// takes in the library, while keeping a loopback broker busy.
constexpr std::size_t Window = 1000;
constexpr int KeepAliveS = 10;
constexpr int LoopWaitMs = 50;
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

MqttPublisher::MqttPublisher(Config config)
    : m_config(std::move(config))
    , m_passageTopic(m_config.broker.passageTopic().toUtf8())
    , m_statusTopic(m_config.broker.statusTopic().toUtf8())
    , m_storedTopic(m_config.broker.storedTopic().toUtf8())
    , m_outbox(m_config.outboxPath)
{
    if (m_config.broker.keepUntilStored)
        m_storedWatch.emplace(m_config.broker.station, m_config.resendAfter);
    std::call_once(libraryReady, [] { mosquitto_lib_init(); });
}

MqttPublisher::~MqttPublisher()
{
    {
        const std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
    if (m_mosq)
        mosquitto_destroy(m_mosq);
}

void MqttPublisher::start(const std::vector<Outbox::Entry> &restored)
{
    for (Outbox::Entry &e : m_outbox.open(restored))
        m_pending.emplace(e.seq, std::move(e));
    m_state.pending = m_pending.size();
    m_thread = std::thread([this] { run(); });
}

// ---- GUI thread -------------------------------------------------------------------------------

void MqttPublisher::add(Outbox::Entry entry) noexcept
{
    try {
        {
            const std::lock_guard lock(m_mutex);
            m_incoming.push_back(std::move(entry));
            ++m_state.pending;
        }
        m_wake.notify_one();
    } catch (...) {
        // Out of memory: the journal still has the passage, and the next start sends it.
    }
}

void MqttPublisher::setStatus(QByteArray json)
{
    {
        const std::lock_guard lock(m_mutex);
        m_newStatus = std::move(json);
    }
    m_wake.notify_one();
}

MqttPublisher::State MqttPublisher::state() const
{
    const std::lock_guard lock(m_mutex);
    return m_state;
}

std::vector<QString> MqttPublisher::takeNews()
{
    const std::lock_guard lock(m_mutex);
    return std::exchange(m_news, {});
}

bool MqttPublisher::waitUntilStored(int waitMs)
{
    std::unique_lock lock(m_mutex);
    return m_idle.wait_for(lock, std::chrono::milliseconds(waitMs), [&] {
        return m_incoming.empty() && !m_storing;
    }) && !m_storeFailing;
}

// ---- The publisher's thread -------------------------------------------------------------------

void MqttPublisher::run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        std::vector<Outbox::Entry> incoming = std::exchange(m_incoming, {});
        std::optional<QByteArray> status = std::exchange(m_newStatus, std::nullopt);
        const bool stop = m_stop;
        m_storing = !incoming.empty();
        lock.unlock();

        store(incoming);
        if (status) {
            m_status = std::move(status);
            m_statusDirty = true;
        }
        if (stop) {
            goodbye();
            break;
        }
        if (!m_mosq && Steady::now() >= m_nextAttempt)
            connect();
        if (m_mosq) {
            if (m_connected) {
                if (m_statusDirty && m_status) {
                    m_statusDirty = false;
                    mosquitto_publish(m_mosq, nullptr, m_statusTopic.constData(),
                                      int(m_status->size()), m_status->constData(), 1, true);
                }
                publishWindow();
            }
            const int rc = mosquitto_loop(m_mosq, LoopWaitMs, 1);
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

        lock.lock();
        m_storing = false;
        m_storeFailing = !m_unstored.empty();
        m_state.pending = m_pending.size() + m_unstored.size() + m_incoming.size();
        m_idle.notify_all();
        if (!m_mosq && !m_stop && m_incoming.empty() && !m_newStatus)
            m_wake.wait_for(lock, std::chrono::milliseconds(100));
    }
    lock.lock();
    m_storing = false;
    m_idle.notify_all();
}

void MqttPublisher::store(std::vector<Outbox::Entry> &incoming)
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

void MqttPublisher::connect()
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
    mosquitto_connect_v5_callback_set(m_mosq, &MqttPublisher::onConnect);
    mosquitto_disconnect_v5_callback_set(m_mosq, &MqttPublisher::onDisconnect);
    mosquitto_publish_v5_callback_set(m_mosq, &MqttPublisher::onPublish);
    mosquitto_log_callback_set(m_mosq, &MqttPublisher::onLog);
    mosquitto_message_callback_set(m_mosq, &MqttPublisher::onMessage);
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
    const int rc = mosquitto_connect_async(m_mosq, host.constData(), b.port, KeepAliveS);
    if (rc != MOSQ_ERR_SUCCESS)
        drop(QStringLiteral("cannot reach the broker at %1: %2").arg(b.where(), failureText(rc)),
             RetryAfterFailure);
}

void MqttPublisher::drop(QString reason, std::chrono::seconds retryAfter)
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

void MqttPublisher::publishWindow()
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

void MqttPublisher::settleAcknowledged()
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

void MqttPublisher::settleStored()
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

void MqttPublisher::goodbye()
{
    if (!m_mosq)
        return;
    if (m_connected) {
        int mid = 0;
        if (mosquitto_publish(m_mosq, &mid, m_statusTopic.constData(),
                              int(m_config.offlineStatus.size()),
                              m_config.offlineStatus.constData(), 1, true)
            == MOSQ_ERR_SUCCESS) {
            m_offlineMid = mid;
            const auto until = Steady::now() + std::chrono::seconds(1);
            while (m_offlineMid && m_connected && Steady::now() < until) {
                if (mosquitto_loop(m_mosq, LoopWaitMs, 1) != MOSQ_ERR_SUCCESS)
                    break;
                settleAcknowledged();
            }
        }
        mosquitto_disconnect(m_mosq);
        mosquitto_loop(m_mosq, LoopWaitMs, 1);
    }
    mosquitto_destroy(m_mosq);
    m_mosq = nullptr;
}

void MqttPublisher::refused(int reasonCode, bool passage)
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

void MqttPublisher::setProblem(const QString &text)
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
void MqttPublisher::setWorking()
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
QString MqttPublisher::failureText(int rc) const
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

void MqttPublisher::onConnect(mosquitto *, void *self, int rc, int, const mosquitto_property *)
{
    auto *p = static_cast<MqttPublisher *>(self);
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

void MqttPublisher::onDisconnect(mosquitto *, void *self, int rc, const mosquitto_property *)
{
    auto *p = static_cast<MqttPublisher *>(self);
    p->m_connected = false;
    if (rc != 0 && !p->m_dropReason)
        p->m_dropReason = (p->m_accepted ? QStringLiteral("connection to the broker at %1 lost: %2")
                                         : QStringLiteral("cannot connect to the broker at %1: %2"))
                              .arg(p->m_config.broker.where(),
                                   rc >= 0x80 ? QString::fromUtf8(mosquitto_reason_string(rc))
                                              : p->failureText(rc));
}

void MqttPublisher::onPublish(mosquitto *, void *self, int mid, int reasonCode,
                              const mosquitto_property *)
{
    auto *p = static_cast<MqttPublisher *>(self);
    if (p->m_offlineMid == mid)
        p->m_offlineMid.reset();
    p->m_acked.push_back({mid, reasonCode});
}

void MqttPublisher::onLog(mosquitto *, void *self, int level, const char *text)
{
    auto *p = static_cast<MqttPublisher *>(self);
    // "OpenSSL Error[0]: error:0A000086:SSL routines::certificate verify failed"
    const QString line = QString::fromUtf8(text);
    const qsizetype at = line.lastIndexOf(QLatin1Char(':'));
    if (level == MOSQ_LOG_ERR && line.startsWith(QLatin1String("OpenSSL Error")) && at > 0)
        p->m_tlsError = line.mid(at + 1).trimmed();
}

void MqttPublisher::onMessage(mosquitto *, void *self, const mosquitto_message *message)
{
    auto *p = static_cast<MqttPublisher *>(self);
    if (p->m_storedWatch && p->m_storedTopic == message->topic)
        p->m_storedWatch->offer(
            QByteArray(static_cast<const char *>(message->payload), message->payloadlen),
            Steady::now());
}

} // namespace velmora
