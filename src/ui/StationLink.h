// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "broker/BrokerSettings.h"
#include "broker/MqttPublisher.h"
#include "core/AppState.h"
#include "core/Clock.h"
#include "core/Display.h"
#include "core/PassageSink.h"
#include "detection/SilentReaders.h"

#include <QByteArray>
#include <QObject>
#include <QTimer>
#include <functional>
#include <memory>

namespace velmora {

// What an unattended station adds to the window: the silent-reader alarm and the broker link.
// Both are off unless the settings file asks for them; then nothing runs (no timer, no thread,
// no file) and every passage goes straight on to the journal.
class StationLink final : public QObject, public PassageSink
{
public:
    // Every passage is handed on to `next` (the journal) first.
    StationLink(AppState &state, const Clock &clock, Display &display, PassageSink &next);
    ~StationLink() override;

    // Start-up, after the settings are read and before the journal's recovery: passages the
    // journal holds that may never have reached the outbox (a crash between the two writes)
    // join it, with the ids they had. The outbox is read on the publisher's thread: one that
    // cannot be read or written is told in the log and the tool tip at the next tick, and the
    // run goes on without the broker.
    void start(const QByteArray &settingsBytes, qint64 silentAlarmMin, const QString &journalPath);
    // The close: the broker is told the station is offline.
    void stop();

    void passageRecorded(const QString &line) noexcept override;
    void byteArrived(int slot)
    {
        if (m_silentAlarmMs > 0)
            m_silence.byteArrived(slot, m_clock.counter());
    }

    // The broker link's state in a sentence, for a tool tip; never the password.
    std::function<void(const QString &)> showBrokerState;

    [[nodiscard]] MqttPublisher *publisher() { return m_publisher.get(); }
    // For the journal's writer thread, which may forget passages only once the outbox holds
    // them: says, without waiting, whether everything handed over is in the outbox file. Empty
    // without a broker link; valid until stop(), so whoever holds it lets go of it first.
    [[nodiscard]] std::function<bool()> outboxGate() const;
    [[nodiscard]] const BrokerSettings &broker() const { return m_broker; }

    // Once a second while running; public so a test can tick it.
    void tick();

    // A line for the on-screen log, and for stderr, where a station without a screen is heard.
    void tell(const QString &text);

private:
    void checkSilence();
    void checkBroker();
    void sendStatus();

    AppState &m_state;
    const Clock &m_clock;
    Display &m_display;
    PassageSink &m_next;
    BrokerSettings m_broker;
    qint64 m_silentAlarmMs = 0;
    SilentReaders m_silence;
    std::unique_ptr<MqttPublisher> m_publisher;
    QTimer m_timer;
    QByteArray m_lastPassage;
    QByteArray m_sentKey;
    qint64 m_sentAtCounter = 0;
};

} // namespace velmora
