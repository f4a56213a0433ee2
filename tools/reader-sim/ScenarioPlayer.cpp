#include "ScenarioPlayer.h"

#include "MonotonicClock.h"

#include <cstdio>

namespace velmora::sim {

ScenarioPlayer::ScenarioPlayer(std::vector<SimTerminal *> terminals, qint64 intervalMs,
                               TruthWriter *truth)
    : m_terminals(std::move(terminals))
    , m_reportedFailure(m_terminals.size(), false)
    , m_queue(intervalMs)
    , m_truth(truth)
{
}

void ScenarioPlayer::add(const Passage &passage)
{
    m_queue.add(passage);
}

void ScenarioPlayer::setSource(std::function<std::optional<Passage>()> source)
{
    m_source = std::move(source);
    m_nextFromSource = m_source();
}

void ScenarioPlayer::feed()
{
    // A passage joins the queue once no queued frame comes before its start.
    while (m_nextFromSource
           && (m_queue.empty() || m_nextFromSource->startMs <= m_queue.nextTimeMs())) {
        m_queue.add(*m_nextFromSource);
        m_nextFromSource = m_source();
    }
}

void ScenarioPlayer::finish(quint64 id)
{
    const auto it = m_running.find(id);
    if (it == m_running.end())
        return;
    if (m_truth)
        m_truth->append(it->second);
    ++m_summary.passages;
    m_running.erase(it);
}

ScenarioPlayer::Summary ScenarioPlayer::run(qint64 startNs, const std::atomic<bool> &stop)
{
    for (;;) {
        feed();
        if (m_queue.empty())
            break;
        if (!MonotonicClock::sleepUntil(startNs + m_queue.nextTimeMs() * 1000000, stop)) {
            m_summary.stopped = true;
            break;
        }
        const FrameEvent event = m_queue.pop();
        const auto slotIndex = static_cast<std::size_t>(event.passage.slot - 1);
        PassageOutcome &outcome = m_running[event.passageId];
        outcome.slot = event.passage.slot;
        outcome.tagId = event.passage.tagId;

        const ReaderFrame frame = BuildReaderFrame(event.passage.tagId);
        const Instant at = MonotonicClock::now();
        const SimTerminal::Write result = slotIndex < m_terminals.size()
            ? m_terminals[slotIndex]->write(frame)
            : SimTerminal::Write::Dropped;
        if (result == SimTerminal::Write::Sent) {
            if (!outcome.first)
                outcome.first = at;
            outcome.last = at;
            ++outcome.sent;
            ++m_summary.sent;
        } else {
            ++outcome.dropped;
            ++m_summary.dropped;
            if (result == SimTerminal::Write::Failed && !m_reportedFailure[slotIndex]) {
                m_reportedFailure[slotIndex] = true;
                std::fprintf(stderr, "slot %d: %s (frames count as dropped)\n", event.passage.slot,
                             qPrintable(m_terminals[slotIndex]->lastError()));
            }
        }
        if (event.isLast())
            finish(event.passageId);
    }
    // Passages cut short by a stop are reported with what went out.
    while (!m_running.empty())
        finish(m_running.begin()->first);
    return m_summary;
}

} // namespace velmora::sim
