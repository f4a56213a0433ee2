// SPDX-License-Identifier: Apache-2.0
#include "Collector.h"

#include "StationName.h"
#include "core/Errors.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mosquitto.h>
#include <unistd.h>

namespace velmora {

namespace {

// Receives passages over MQTT, stores them on disk and publishes per station how far its passages
// are stored. One thread does it all: run() drives mosquitto_loop(), which calls the static
// callbacks, and these only change members that run() looks at after each pass. A passage goes
// from onMessage() into the store's batch and m_toCount, and flush() later syncs the files, then
// the marks, and only then publishes the marks. That order must stay, because a published mark
// lets a station forget its copy.
constexpr int KeepAliveS = 10;
constexpr int LoopWaitMs = 50;
constexpr auto RetryAfter = std::chrono::seconds(1);
constexpr auto StatusEvery = std::chrono::seconds(10);
// Received passages synced at once when this many wait, however young.
constexpr std::size_t SyncAtCount = 5000;

// MOSQ_ERR_ERRNO means the reason is in errno, so this has to run before another call can
// overwrite it.
QString LibraryText(int rc)
{
    if (rc == MOSQ_ERR_ERRNO)
        return QString::fromLocal8Bit(std::strerror(errno));
    return QString::fromUtf8(mosquitto_strerror(rc));
}

// Which refusals are told: the first ones, then one in a thousand with the count.
bool WorthTelling(quint64 count)
{
    return count <= 20 || count % 1000 == 0;
}

} // namespace

Collector::Collector(Config config)
    : m_config(std::move(config))
    , m_prefix(m_config.prefix.toUtf8())
    , m_statusTopic(m_prefix + "/collectors/" + m_config.clientId.toUtf8() + "/status")
{
    mosquitto_lib_init();
}

Collector::~Collector()
{
    // The client goes before the library's own cleanup. It is null when run() was never called or
    // failed before mosquitto_new().
    if (m_mosq)
        mosquitto_destroy(m_mosq);
    mosquitto_lib_cleanup();
}

Collector::Exit Collector::run(const std::atomic<bool> &stop)
{
    // Any VelmoraError in here ends the run with FolderUnusable, also one that setUp() raises
    // about the client or the CA file.
    try {
        if (!QDir().mkpath(m_config.folder))
            throw VelmoraError::cannotCreate(m_config.folder, QStringLiteral("no such folder"));
        m_store = std::make_unique<PassageStore>(m_config.folder);
        m_marks
            = std::make_unique<StoredMarks>(QDir(m_config.folder).filePath(StoredMarks::FileName));
        setUp();
    } catch (const VelmoraError &e) {
        say(e.message(), false);
        return FolderUnusable;
    }
    while (!stop.load()) {
        if (!m_connected && Steady::now() >= m_nextAttempt)
            connect();
        // Waits up to 50 ms for traffic, which also bounds how long a set stop flag usually goes
        // unnoticed. The callbacks run inside this call, so the members need no lock.
        const int rc = mosquitto_loop(m_mosq, LoopWaitMs, 1);
        // A callback cannot end the run itself; it leaves its reason here. What was received
        // before the refusal is still stored.
        if (m_refusal) {
            say(*m_refusal, false);
            flush();
            return Refused;
        }
        // A failure while connected is a lost connection. Without a connection, MOSQ_ERR_NO_CONN
        // is the normal state between attempts, and since the loop then returns at once, the sleep
        // keeps this from spinning.
        if (rc != MOSQ_ERR_SUCCESS && m_connected)
            lose(QStringLiteral("connection to the broker at %1:%2 lost: %3")
                     .arg(m_config.host)
                     .arg(m_config.port)
                     .arg(LibraryText(rc)));
        else if (rc == MOSQ_ERR_NO_CONN)
            ::usleep(LoopWaitMs * 1000); // nothing to wait on until the next attempt
        else if (rc != MOSQ_ERR_SUCCESS)
            say(QStringLiteral("cannot reach the broker at %1:%2: %3")
                    .arg(m_config.host)
                    .arg(m_config.port)
                    .arg(LibraryText(rc)),
                true);
        const auto now = Steady::now();
        // The age is that of the oldest waiting passage. With syncEvery at 250 ms, one that came
        // at 0 ms is synced by the first pass at or after 250 ms, along with all that came since;
        // 5000 waiting passages do not wait for that.
        if (!m_toCount.empty()
            && (now - m_firstWaiting >= m_config.syncEvery || m_toCount.size() >= SyncAtCount))
            flush();
        if (m_connected && now >= m_nextStatus)
            publishStatus(true);
    }
    flush();
    if (m_connected) {
        // After a clean disconnect the broker discards the last will, so the offline status has to
        // be sent here. It follows the flush so that its counts include the last sync.
        publishStatus(false);
        mosquitto_disconnect(m_mosq);
        // One more pass gives the library a chance to write out what is still queued.
        mosquitto_loop(m_mosq, LoopWaitMs, 1);
    }
    return Stopped;
}

void Collector::setUp()
{
    const QByteArray id = m_config.clientId.toUtf8();
    // A session the broker keeps: what stations send while the collector is away waits for it.
    m_mosq = mosquitto_new(id.constData(), false, this);
    if (!m_mosq)
        throw VelmoraError(QStringLiteral("cannot set up the broker connection: %1")
                               .arg(LibraryText(MOSQ_ERR_ERRNO)));
    mosquitto_int_option(m_mosq, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    mosquitto_connect_callback_set(m_mosq, &Collector::onConnect);
    mosquitto_subscribe_callback_set(m_mosq, &Collector::onSubscribe);
    mosquitto_message_callback_set(m_mosq, &Collector::onMessage);
    const QByteArray will
        = QJsonDocument(QJsonObject {{"collector", m_config.clientId}, {"online", false}})
              .toJson(QJsonDocument::Compact);
    // The will has to be set before connecting, as it travels in the CONNECT packet. It is
    // retained on the same topic as the live status, so each replaces the other.
    mosquitto_will_set(m_mosq, m_statusTopic.constData(), int(will.size()), will.constData(), 1,
                       true);
    if (!m_config.user.isEmpty()) {
        const QByteArray user = m_config.user.toUtf8();
        const QByteArray password = m_config.password.toUtf8();
        // A null password sends none at all, which is not the same as sending an empty one.
        mosquitto_username_pw_set(m_mosq, user.constData(),
                                  m_config.password.isEmpty() ? nullptr : password.constData());
    }
    if (m_config.tls) {
        // The broker's certificate and host name are checked; never skipped.
        const QByteArray caFile = QFile::encodeName(m_config.caFile);
        // Without a CA file the certificates in the system's folder decide which brokers are
        // accepted.
        const int rc = mosquitto_tls_set(m_mosq, caFile.isEmpty() ? nullptr : caFile.constData(),
                                         caFile.isEmpty() ? "/etc/ssl/certs" : nullptr, nullptr,
                                         nullptr, nullptr);
        if (rc != MOSQ_ERR_SUCCESS)
            throw VelmoraError(QStringLiteral("cannot use the CA file \"%1\": %2")
                                   .arg(m_config.caFile, LibraryText(rc)));
    }
}

void Collector::connect()
{
    const QByteArray host = m_config.host.toUtf8();
    // Reconnecting reuses the host, port and keep-alive of the first call. The flag means that a
    // first attempt was made, not that it succeeded. Success here only starts the connection;
    // m_connected waits for onConnect().
    const int rc = m_everConnected
        ? mosquitto_reconnect_async(m_mosq)
        : mosquitto_connect_async(m_mosq, host.constData(), m_config.port, KeepAliveS);
    m_everConnected = true;
    m_nextAttempt = Steady::now() + RetryAfter;
    if (rc != MOSQ_ERR_SUCCESS)
        say(QStringLiteral("cannot reach the broker at %1:%2: %3")
                .arg(m_config.host)
                .arg(m_config.port)
                .arg(LibraryText(rc)),
            true);
}

void Collector::lose(const QString &reason)
{
    m_connected = false;
    m_nextAttempt = Steady::now() + RetryAfter;
    say(reason, true);
}

void Collector::flush()
{
    if (m_toCount.empty())
        return;
    try {
        // Passages reach the disk before their marks do. If either sync raises, m_toCount is kept
        // whole, so after a failure in the marks the next flush hands them the same passages
        // again.
        m_store->sync();
        for (const ReceivedPassage &p : m_toCount)
            m_marks->stored(p.station, p.seq, p.firstWaiting);
        const auto touched = m_marks->sync();
        m_toCount.clear();
        ++m_syncs;
        // Ends the current problem: the next status has no "error", and the same text would be
        // told again if it came back.
        m_inProblem = false;
        publishMarks(touched);
    } catch (const VelmoraError &e) {
        // Kept in memory and tried again; the stations keep them meanwhile.
        m_firstWaiting = Steady::now();
        say(e.message(), true);
    }
    for (const QString &note : m_store->takeNotes())
        say(note, false);
}

void Collector::publishMarks(const std::map<QString, quint64> &marks)
{
    // Nothing is lost by returning: onConnect() publishes all marks once the connection is back.
    if (!m_connected)
        return;
    for (const auto &[station, mark] : marks) {
        const QByteArray topic = m_prefix + '/' + station.toUtf8() + "/stored";
        const QByteArray payload
            = QJsonDocument(QJsonObject {{"station", station}, {"seq", qint64(mark)}})
                  .toJson(QJsonDocument::Compact);
        mosquitto_publish(m_mosq, nullptr, topic.constData(), int(payload.size()),
                          payload.constData(), 1, true);
    }
}

void Collector::publishStatus(bool online)
{
    // Set on every call, so a status sent on connecting also puts off the next periodic one by 10
    // seconds.
    m_nextStatus = Steady::now() + StatusEvery;
    QJsonObject o {{"collector", m_config.clientId},
                   {"online", online},
                   {"stations", qint64(m_store->stations())},
                   {"stored", qint64(m_stored)},
                   {"repeats", qint64(m_repeats)},
                   {"refused", qint64(m_refused)},
                   {"syncs", qint64(m_syncs)}};
    if (m_inProblem)
        o.insert(QStringLiteral("error"), m_problem);
    const QByteArray payload = QJsonDocument(o).toJson(QJsonDocument::Compact);
    mosquitto_publish(m_mosq, nullptr, m_statusTopic.constData(), int(payload.size()),
                      payload.constData(), 1, true);
}

void Collector::refuseMessage(const QByteArray &topic, const QString &reason)
{
    ++m_refused;
    // Refusals 1 to 20 are told, 21 to 999 only counted, and 1000 is told with its count.
    if (WorthTelling(m_refused))
        say(QStringLiteral("refused a message on \"%1\": %2 (%3 refused so far)")
                .arg(QString::fromUtf8(topic), reason)
                .arg(m_refused),
            false);
}

void Collector::say(const QString &text, bool once)
{
    // A problem that lasts is told once, until things are well again.
    if (once && m_inProblem && text == m_problem)
        return;
    // Only the latest such text is remembered: problems A, B, A are told three times, A, A, B
    // twice. Texts with once false leave the problem state alone.
    if (once) {
        m_inProblem = true;
        m_problem = text;
    }
    std::fprintf(stderr, "velmora-collector: %s\n", qPrintable(text));
    std::fflush(stderr);
}

// ---- Callbacks, inside mosquitto_loop ----------------------------------------------------------

void Collector::onConnect(mosquitto *m, void *self, int rc)
{
    auto *c = static_cast<Collector *>(self);
    if (rc != 0) {
        c->m_refusal = QStringLiteral("the broker at %1:%2 refused the connection: %3")
                           .arg(c->m_config.host)
                           .arg(c->m_config.port)
                           .arg(QString::fromUtf8(mosquitto_connack_string(rc)));
        return;
    }
    c->m_connected = true;
    c->m_inProblem = false;
    const QByteArray filter = c->m_prefix + "/+/passages";
    // Asked for on every connect, in case the broker no longer has the session. The answer comes
    // to onSubscribe().
    mosquitto_subscribe(m, nullptr, filter.constData(), 1);
    c->say(QStringLiteral("connected to %1:%2, storing into %3")
               .arg(c->m_config.host)
               .arg(c->m_config.port)
               .arg(QDir(c->m_config.folder).absolutePath()),
           false);
    c->publishStatus(true);
    // Retained marks may be gone with a broker that restarted without its store.
    c->publishMarks(c->m_marks->marks());
}

void Collector::onSubscribe(mosquitto *, void *self, int, int count, const int *granted)
{
    auto *c = static_cast<Collector *>(self);
    // In MQTT 3.1.1 the broker grants QoS 0, 1 or 2, and answers 128 for a refused filter.
    if (count < 1 || granted[0] > 2)
        c->m_refusal = QStringLiteral("the broker at %1:%2 refused the subscription to "
                                      "\"%3/+/passages\" (check the collector user's ACL)")
                           .arg(c->m_config.host)
                           .arg(c->m_config.port)
                           .arg(c->m_config.prefix);
}

void Collector::onMessage(mosquitto *, void *self, const mosquitto_message *message)
{
    auto *c = static_cast<Collector *>(self);
    const QByteArray topic(message->topic);
    const QString station = ReceivedPassage::TopicStation(topic, c->m_prefix);
    // The name becomes a folder in the store, so it is checked before anything is read from or
    // written to disk.
    if (!IsPlainName(station)) {
        c->refuseMessage(topic, QStringLiteral("the station is not a plain name"));
        return;
    }
    // The payload is copied, because the library frees the message after the callback.
    auto read = ReceivedPassage::Read(
        station, QByteArray(static_cast<const char *>(message->payload), message->payloadlen));
    if (auto *why = std::get_if<QString>(&read)) {
        c->refuseMessage(topic, *why);
        return;
    }
    ReceivedPassage &p = std::get<ReceivedPassage>(read);
    try {
        if (c->m_store->add(p))
            ++c->m_stored;
        else
            ++c->m_repeats;
    } catch (const VelmoraError &e) {
        // The station's folder cannot be read: not stored, and the station keeps it.
        c->say(e.message(), true);
        return;
    }
    // A repeat is queued too, so that a station that sends a passage again gets its mark again.
    // This holds even when the first copy still waits for its sync, since flush() syncs the files
    // before counting.
    if (c->m_toCount.empty())
        c->m_firstWaiting = Steady::now();
    // The move comes last because add() still needs the passage's line and file name.
    c->m_toCount.push_back(std::move(p));
}

} // namespace velmora
