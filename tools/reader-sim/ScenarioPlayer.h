// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "ByteDelivery.h"
#include "FrameQueue.h"
#include "SimTerminal.h"
#include "TruthWriter.h"

#include <atomic>
#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace velmora::sim {

// Sends the frames of all slots from one loop, each at its own absolute deadline
// (scenario time 0 = startNs on CLOCK_MONOTONIC), and reports each passage as it ends.
class ScenarioPlayer
{
public:
    struct Summary
    {
        qint64 passages = 0;
        qint64 sent = 0;
        qint64 dropped = 0;
        bool stopped = false;
    };

    // terminals[slot - 1] serves slot, which repeats its frames every intervalsMs[slot - 1] ms;
    // truth may be null.
    ScenarioPlayer(std::vector<SimTerminal *> terminals, std::vector<qint64> intervalsMs,
                   TruthWriter *truth);

    // How the bytes reach the terminals; by default each frame in one write when it is sent.
    // Otherwise a frame counts as sent (in the truth) when the reader begins it, and its bytes
    // follow as the mode hands them over. `seed` draws the timers' phases and the pieces.
    void setDelivery(DeliveryMode mode, quint64 seed);
    void setLayout(FrameLayout layout) { m_layout = layout; }

    // Passages known up front, in any order.
    void add(const Passage &passage);
    // Passages drawn as they come due, in order of start; nothing = no more. Lets an endless
    // scenario play in constant memory.
    void setSource(std::function<std::optional<Passage>()> source);

    Summary run(qint64 startNs, const std::atomic<bool> &stop);

private:
    void feed();
    void finish(quint64 id);
    void send(const FrameEvent &event);
    // Writes every delivery write that is due.
    void deliver(qint64 nowNs);
    [[nodiscard]] std::optional<qint64> nextDeliveryNs();

    std::vector<SimTerminal *> m_terminals;
    std::vector<bool> m_reportedFailure;
    FrameQueue m_queue;
    TruthWriter *m_truth;
    std::function<std::optional<Passage>()> m_source;
    std::optional<Passage> m_nextFromSource;
    std::map<quint64, PassageOutcome> m_running;
    std::optional<DeliveryMode> m_delivery;
    quint64 m_deliverySeed = 1;
    std::vector<ByteDelivery> m_deliveries; // per slot, while running with a delivery mode
    Summary m_summary;
    FrameLayout m_layout = FrameLayout::Fixed;
    std::map<int, quint64> m_framesSent; // per slot, for layouts that count frames
};

} // namespace velmora::sim
