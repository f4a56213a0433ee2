// SPDX-License-Identifier: Apache-2.0
#include "StationLink.h"

#include "broker/PassageMessage.h"
#include "broker/StationStatus.h"
#include "core/DateTimeText.h"
#include "core/ElapsedTime.h"
#include "core/Errors.h"
#include "core/FileText.h"

#include <QDir>
#include <QFile>
#include <QSysInfo>
#include <cstdio>

namespace velmora {

namespace {

constexpr int TickMs = 1000;
constexpr qint64 StatusEveryMs = 10000;

// The passage lines of the journal file: "<hour file>\t<line>" records.
QStringList JournaledLines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList lines;
    for (const QByteArray &record : file.readAll().split('\n')) {
        const qsizetype tab = record.indexOf('\t');
        if (tab > 0)
            lines << DecodeFileBytes(record.mid(tab + 1));
    }
    return lines;
}

} // namespace

StationLink::StationLink(AppState &state, const Clock &clock, Display &display, PassageSink &next)
    : m_state(state)
    , m_clock(clock)
    , m_display(display)
    , m_next(next)
{
    m_timer.setInterval(TickMs);
    connect(&m_timer, &QTimer::timeout, this, [this] { tick(); });
}

StationLink::~StationLink() = default;

void StationLink::start(const QByteArray &settingsBytes, qint64 silentAlarmMin,
                        const QString &journalPath)
{
    m_silentAlarmMs = silentAlarmMin > 0 ? silentAlarmMin * 60000 : 0;
    m_broker = ReadBrokerSettings(settingsBytes, QSysInfo::machineHostName());
    if (m_silentAlarmMs > 0 || m_broker.enabled())
        m_timer.start();
    if (!m_broker.enabled()) {
        if (m_broker.sectionPresent)
            tell(QStringLiteral("Broker: no host set in section [mqtt]; passages are not sent"));
        return;
    }
    if (!m_broker.usable()) {
        // Nothing half right goes out: no connection at all, and the operator is told why.
        for (const QString &error : m_broker.errors)
            tell(QStringLiteral("Broker: in section [mqtt], ") + error);
        const QString text = QStringLiteral("Broker: section [mqtt] not taken; no connection, "
                                            "passages are not sent in this run");
        tell(text);
        if (showBrokerState)
            showBrokerState(text);
        return;
    }
    std::vector<Outbox::Entry> restored;
    for (const QString &line : JournaledLines(journalPath)) {
        if (auto json = PassageJson(m_broker.station, line))
            restored.push_back({PassageId(m_broker.station, line), std::move(*json)});
    }
    // The outbox is read on the publisher's thread; one that cannot be is told by checkBroker.
    try {
        m_publisher = std::make_unique<MqttPublisher>(
            MqttPublisher::Config {m_broker, QDir::current().absoluteFilePath(Outbox::FileName),
                                   OfflineStatus(m_broker.station)});
    } catch (const VelmoraError &e) {
        // No thread to be had (out of descriptors): told like any broker problem, never in a
        // box, and recording goes on without the broker.
        const QString text = QStringLiteral("Broker: ") + e.message()
            + QStringLiteral("; passages are not sent in this run");
        tell(text);
        if (showBrokerState)
            showBrokerState(text);
        return;
    }
    m_publisher->start(std::move(restored));
    if (showBrokerState)
        showBrokerState(QStringLiteral("Broker: connecting to %1").arg(m_broker.where()));
    sendStatus();
}

std::function<bool()> StationLink::outboxGate() const
{
    if (!m_publisher)
        return {};
    // Asked, never waited for: a line not yet in the outbox stays journaled until a later flush.
    MqttPublisher *publisher = m_publisher.get();
    return [publisher] { return publisher->allStored(); };
}

void StationLink::stop()
{
    m_timer.stop();
    m_publisher.reset();
}

void StationLink::passageRecorded(const QString &line) noexcept
{
    m_next.passageRecorded(line);
    if (!m_publisher)
        return;
    try {
        if (auto json = PassageJson(m_broker.station, line)) {
            m_lastPassage = *json;
            m_publisher->add({PassageId(m_broker.station, line), std::move(*json)});
        }
    } catch (...) {
        // Out of memory: the journal has it, and the next start sends it.
    }
}

void StationLink::tick()
{
    if (m_silentAlarmMs > 0)
        checkSilence();
    if (m_publisher) {
        checkBroker();
        sendStatus();
    }
}

void StationLink::checkSilence()
{
    const qint64 now = m_clock.counter();
    for (const SilentReaders::Change &c : m_silence.check(m_state, now, m_silentAlarmMs)) {
        const QString reader = QStringLiteral("Reader %1").arg(c.slot);
        if (c.silent) {
            m_display.showSlotProblem(
                c.slot, QStringLiteral("Silent: no byte for %1 min").arg(m_silentAlarmMs / 60000));
            tell(reader
                 + QStringLiteral(" silent: no byte for %1 min").arg(m_silentAlarmMs / 60000));
        } else {
            m_display.showSlotProblem(c.slot, QString());
            tell(reader + QStringLiteral(" receives again"));
        }
    }
}

void StationLink::checkBroker()
{
    for (const QString &news : m_publisher->takeNews())
        tell(QStringLiteral("Broker: ") + news);
    const MqttPublisher::State s = m_publisher->state();
    if (showBrokerState && s.off) {
        showBrokerState(QStringLiteral("Broker: ") + s.problem);
    } else if (showBrokerState) {
        showBrokerState(
            s.connected ? QStringLiteral("Broker: connected to %1, %2 passages waiting")
                              .arg(m_broker.where())
                              .arg(s.pending)
                        : QStringLiteral("Broker: %1; %2 passages waiting")
                              .arg(s.problem.isEmpty() ? QStringLiteral("connecting") : s.problem)
                              .arg(s.pending));
    }
}

// On change, checked once a second, and every ten seconds: a consumer sees a station that has
// nothing new is still there, and how long ago its readers last read.
void StationLink::sendStatus()
{
    const qint64 now = m_clock.counter();
    StationStatus status = StationStatus::of(m_state, now);
    status.station = m_broker.station;
    for (int n = 1; n <= AppState::SlotCount; ++n)
        status.readerSlots[size_t(n - 1)].silent = m_silentAlarmMs > 0 && m_silence.silent(n);
    status.lastPassage = m_lastPassage;
    const MqttPublisher::State s = m_publisher->state();
    status.error = s.problem;
    status.queued = s.pending;
    const QByteArray key = status.toJson(false);
    const bool due = m_sentAtCounter == 0
        || ElapsedMs(now, m_sentAtCounter, m_state.counterFrequency) >= StatusEveryMs;
    if (key == m_sentKey && !due)
        return;
    m_sentKey = key;
    m_sentAtCounter = now;
    m_publisher->setStatus(status.toJson(true));
}

void StationLink::tell(const QString &text)
{
    m_display.appendLogLine(FormatTime(m_clock.now()) + QLatin1Char(' ') + text);
    // A station without a screen tells its journal: the unit's stderr.
    std::fprintf(stderr, "velmora: %s\n", qUtf8Printable(text));
}

} // namespace velmora
