// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "BrokerSettings.h"
#include "Outbox.h"

#include <QByteArray>
#include <QString>
#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

namespace velmora {

// Sends the outbox's passages and the station's status to the broker (libmosquitto). One thread
// of its own owns the outbox file and the connection; the GUI thread only hands over passages
// and the latest status and reads the link's state, and never waits for the thread. A broker
// that is down, unreachable or refusing changes nothing for the GUI thread: passages wait in the
// outbox, and a new connection is tried every second (every ten after a refusal). Each
// connection starts afresh: passages sent on a lost one and never acknowledged are sent again,
// with their ids. MQTT 5: a passage the broker acknowledges with a failure (not authorised,
// quota, topic name) is no delivery; it stays in the outbox, the connection ends, and the next
// one sends it again. The thread sleeps until its socket, a hand-over or its next retry wakes it.
class MqttPublisher
{
public:
    struct Config
    {
        BrokerSettings broker;
        QString outboxPath;
        QByteArray offlineStatus; // the last will: the broker tells it when the station goes
        // With broker.keepUntilStored: waiting passages go again when the mark stood this long.
        std::chrono::seconds resendAfter {60};
    };

    struct State
    {
        bool connected = false; // and not refusing passages
        bool off = false; // the outbox could not be opened: nothing is sent in this run
        QString problem; // the latest failure, empty once the broker takes messages again
        std::uint64_t connections = 0; // the times the broker took a message after a failure
        std::uint64_t pending = 0; // passages not yet acknowledged
        std::uint64_t acknowledged = 0; // in this run
    };

    explicit MqttPublisher(Config config);
    // Ends the connection with the will (the broker announces the station offline) once what was
    // handed over is in the outbox, without waiting for the broker. A thread still looking up the
    // broker's name is left to end on its own.
    ~MqttPublisher();
    MqttPublisher(const MqttPublisher &) = delete;
    MqttPublisher &operator=(const MqttPublisher &) = delete;

    // Starts the thread, which first reads the outbox and adds the `restored` passages it does
    // not hold (by id). An outbox that cannot be read or written turns the link off for the run;
    // the state and the news say so.
    void start(std::vector<Outbox::Entry> restored);

    // GUI thread: queues the passage; the thread syncs it into the outbox, then sends it.
    void add(Outbox::Entry entry) noexcept;
    // GUI thread: the latest status, retained; sent once connected and whenever it is given.
    void setStatus(QByteArray json);

    [[nodiscard]] State state() const;
    // What the link has to tell since the last call, one sentence per change of its state (a
    // failure, a new kind of refusal, working again); never the password.
    [[nodiscard]] std::vector<QString> takeNews();

    // Without waiting: true when everything handed over is in the outbox file, or the link is
    // off for the run (nothing handed over will be).
    [[nodiscard]] bool allStored() const;

    class Link; // the thread's side; outlives this object while a name lookup holds the thread

private:
    std::shared_ptr<Link> m_link;
    std::thread m_thread;
};

} // namespace velmora
