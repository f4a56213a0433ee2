// SPDX-License-Identifier: Apache-2.0
#include "ScenarioPlayer.h"

#include "MonotonicClock.h"

#include <algorithm>
#include <cstdio>
#include <random>

namespace velmora::sim {

// Plays passages as timed frames from a single loop and records what became of them. Passages come
// from add or, through feed, from a source; run sleeps until the earlier of the next queued frame
// and the next delivery write, then calls send or deliver. send counts the frame in m_running and
// the summary, and finish hands the passage to the truth writer after its last frame. Set the
// delivery mode, layout and passages before run. m_reportedFailure takes its size from
// m_terminals, so that member must stay declared first.
ScenarioPlayer::ScenarioPlayer(std::vector<SimTerminal *> terminals,
                               std::vector<qint64> intervalsMs, TruthWriter *truth)
    : m_terminals(std::move(terminals))
    , m_reportedFailure(m_terminals.size(), false)
    , m_queue(std::move(intervalsMs))
    , m_truth(truth)
{
}

// Frames mode is kept as an empty m_delivery, which makes send write directly. run builds
// m_deliveries from the mode, so a change must come before it.
void ScenarioPlayer::setDelivery(DeliveryMode mode, quint64 seed)
{
    if (mode.kind == DeliveryMode::Kind::Frames)
        m_delivery.reset();
    else
        m_delivery = mode;
    m_deliverySeed = seed;
}

void ScenarioPlayer::add(const Passage &passage)
{
    m_queue.add(passage);
}

// Draws the first passage at once, so the source must be ready to be called here.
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
        // The source is asked again only after its last answer has been queued, so only one
        // passage waits outside the queue, and a source that has returned nothing is not called
        // again.
        m_queue.add(*m_nextFromSource);
        m_nextFromSource = m_source();
    }
}

// An id that is not running is ignored. The outcome is written before the erase, which invalidates
// the iterator.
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

// Returns the earliest write time over all slots, or nothing when no bytes are waiting.
std::optional<qint64> ScenarioPlayer::nextDeliveryNs()
{
    std::optional<qint64> next;
    for (ByteDelivery &d : m_deliveries) {
        const auto t = d.nextWriteNs();
        if (t && (!next || *t < *next))
            next = t;
    }
    return next;
}

void ScenarioPlayer::deliver(qint64 nowNs)
{
    for (std::size_t i = 0; i < m_deliveries.size(); ++i) {
        // After a late wake-up several writes of a slot can be due, so it is drained until take
        // has no more.
        for (;;) {
            const QByteArray bytes = m_deliveries[i].take(nowNs);
            if (bytes.isEmpty())
                break;
            // The frame was already counted in send, so the result here serves only to report the
            // first failure of a slot.
            if (m_terminals[i]->write(bytes) == SimTerminal::Write::Failed
                && !m_reportedFailure[i]) {
                m_reportedFailure[i] = true;
                std::fprintf(stderr, "slot %d: %s\n", static_cast<int>(i + 1),
                             qPrintable(m_terminals[i]->lastError()));
            }
        }
    }
}

void ScenarioPlayer::send(const FrameEvent &event)
{
    const auto slotIndex = static_cast<std::size_t>(event.passage.slot - 1);
    PassageOutcome &outcome = m_running[event.passageId];
    outcome.slot = event.passage.slot;
    outcome.tagId = event.passage.tagId;

    // The slot's frame count rises for dropped frames too, so a status layout shows a jump in its
    // numbers after a loss.
    const ReaderFrame frame = BuildReaderFrame(event.passage.tagId, m_layout, event.passageId,
                                               m_framesSent[event.passage.slot]++);
    const Instant at = MonotonicClock::now();
    // A slot without a terminal keeps this value, and its frames count as dropped.
    SimTerminal::Write result = SimTerminal::Write::Dropped;
    if (slotIndex < m_terminals.size()) {
        if (!m_delivery) {
            result = m_terminals[slotIndex]->write(frame);
        } else if (m_terminals[slotIndex]->heard()) {
            // Nobody listening loses the frame, as a serial line would; otherwise its bytes
            // are on their way.
            m_deliveries[slotIndex].send(frame, at.monotonicNs);
            result = SimTerminal::Write::Sent;
        }
    }
    if (result == SimTerminal::Write::Sent) {
        // The first time is that of the first frame sent, not of the first one tried; it stays
        // empty if all were dropped.
        if (!outcome.first)
            outcome.first = at;
        outcome.last = at;
        ++outcome.sent;
        ++m_summary.sent;
    } else {
        ++outcome.dropped;
        ++m_summary.dropped;
        // Failed can only come from a terminal's write, so slotIndex is in range here.
        if (result == SimTerminal::Write::Failed && !m_reportedFailure[slotIndex]) {
            m_reportedFailure[slotIndex] = true;
            std::fprintf(stderr, "slot %d: %s (frames count as dropped)\n", event.passage.slot,
                         qPrintable(m_terminals[slotIndex]->lastError()));
        }
    }
    if (event.isLast())
        finish(event.passageId);
}

ScenarioPlayer::Summary ScenarioPlayer::run(qint64 startNs, const std::atomic<bool> &stop)
{
    m_deliveries.clear();
    if (m_delivery) {
        // Each adapter's timer runs from its own moment.
        std::mt19937_64 random(m_deliverySeed);
        // Slots draw in order, the phase before the second number, so reordering the draws changes
        // what a seed gives. With 16 ms the phase is 0 to 15,999,999 ns.
        for (std::size_t i = 0; i < m_terminals.size(); ++i) {
            const qint64 phase
                = std::uniform_int_distribution<qint64>(0, m_delivery->ms * 1'000'000 - 1)(random);
            m_deliveries.emplace_back(*m_delivery, startNs + phase, random());
        }
    }
    for (;;) {
        feed();
        const std::optional<qint64> write = nextDeliveryNs();
        // feed has just run, so an empty queue also means that the source has no more.
        if (m_queue.empty() && !write)
            break;
        qint64 deadline = write.value_or(0);
        if (!m_queue.empty()) {
            // Deadlines are counted from startNs, not from the last frame, so a late wake-up does
            // not shift the frames after it.
            const qint64 frameNs = startNs + m_queue.nextTimeMs() * 1000000;
            deadline = write ? std::min(*write, frameNs) : frameNs;
        }
        if (!MonotonicClock::sleepUntil(deadline, stop)) {
            m_summary.stopped = true;
            break;
        }
        // True when the delivery write is the earlier one or ties with the frame; the frame then
        // stays queued for a later round.
        if (write && *write <= deadline) {
            deliver(MonotonicClock::nowNs());
            continue;
        }
        send(m_queue.pop());
    }
    // Passages cut short by a stop are reported with what went out.
    while (!m_running.empty())
        finish(m_running.begin()->first);
    return m_summary;
}

} // namespace velmora::sim
