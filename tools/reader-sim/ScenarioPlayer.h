#pragma once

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

    // terminals[slot - 1] serves slot; truth may be null.
    ScenarioPlayer(std::vector<SimTerminal *> terminals, qint64 intervalMs, TruthWriter *truth);

    // Passages known up front, in any order.
    void add(const Passage &passage);
    // Passages drawn as they come due, in order of start; nothing = no more. Lets an endless
    // scenario play in constant memory.
    void setSource(std::function<std::optional<Passage>()> source);

    Summary run(qint64 startNs, const std::atomic<bool> &stop);

private:
    void feed();
    void finish(quint64 id);

    std::vector<SimTerminal *> m_terminals;
    std::vector<bool> m_reportedFailure;
    FrameQueue m_queue;
    TruthWriter *m_truth;
    std::function<std::optional<Passage>()> m_source;
    std::optional<Passage> m_nextFromSource;
    std::map<quint64, PassageOutcome> m_running;
    Summary m_summary;
};

} // namespace velmora::sim
