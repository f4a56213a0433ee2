// SPDX-License-Identifier: Apache-2.0
#include "FrameAssembler.h"

#include <algorithm>
#include <utility>

namespace velmora {

namespace {

// Where the envelope bytes of FrameSync sit in a frame.
constexpr int EnvelopeAt[FrameSync::EnvelopeBytes] = {0, 1, 2, 8};

constexpr int KeptScore = 2;
constexpr int BrokenScore = -4;
constexpr int TagScore = 4;
constexpr int RepeatedReadScore = 2 * TagScore;
constexpr int HistoryBytes = 8;

void Learn(FrameSync &s, const std::uint8_t *frame, qint64 id)
{
    const bool idChanged = s.anyTaken && id != s.lastId;
    // A change counts only from a tag seen in more than one frame: frames cut wrong rarely
    // repeat, and must not teach the slot their bytes.
    const bool countChange = idChanged && s.lastIdFrames > 1;
    for (int k = 0; k < FrameSync::EnvelopeBytes; ++k) {
        const auto at = static_cast<size_t>(EnvelopeAt[k]);
        auto &held = s.heldOverTags[static_cast<size_t>(k)];
        if (!s.anyTaken || frame[at] != s.last[at])
            held = 0;
        else if (countChange && held < 0xFF)
            ++held;
    }
    if (idChanged) {
        s.previousId = s.lastId;
        s.idChanged = true;
        s.lastIdFrames = 0;
    }
    if (s.lastIdFrames < 0xFFFF)
        ++s.lastIdFrames;
    std::copy(frame, frame + FrameAssembler::FrameSize, s.last.begin());
    s.lastId = id;
    s.anyTaken = true;
}

} // namespace

FrameAssembler::FrameAssembler(Trfid &slot, const Limits &limits, qint64 now,
                               const std::uint8_t *data, qint64 size, bool wholeRead)
    : m_slot(slot)
    , m_now(now)
    , m_data(data)
{
    FrameSync &s = m_slot.sync;
    const bool pause = !s.anyRead || now - s.lastReadAt > limits.staleTicks;
    const qint32 hadPending = m_slot.rxCount;
    if (m_slot.rxCount < 0 || m_slot.rxCount >= FrameSize
        || (m_slot.rxCount > 0 && now - s.partialSince > limits.staleTicks))
        m_slot.rxCount = 0;
    if (pause) {
        s.historySize = 0;
        // The pause tells where frames begin; the tag before it could only mislead.
        s.tagsCount = false;
        // The reader paused on the open port: its next byte begins a frame again.
        if (s.readSinceOpen)
            s.portOpened = false;
        // Its next byte begins a frame, unless the port was opened since. Where the pause cut
        // a frame short, the program, not the reader, may have been the one that paused (what
        // it had of the frame is dropped as stale, and the rest of it comes first), or a byte
        // added on the line left it over.
        s.startsFrame = !s.portOpened;
        s.resumeAt = hadPending > 0 && hadPending < FrameSize ? FrameSize - hadPending : 0;
    }
    s.readSinceOpen = s.portOpened;
    s.anyRead = true;
    s.lastReadAt = now;
    m_pending = m_slot.rxCount;
    m_begin = -std::clamp<qint64>(s.historySize, 0, HistoryBytes);
    size = std::max<qint64>(size, 0);
    m_end = m_pending + size;
    m_lastTaken = m_begin - FrameSize;

    const bool nine = wholeRead && size == FrameSize;
    const bool lastReadWasNine = std::exchange(s.lastReadWasNine, nine);
    if (!nine)
        return;
    const qint64 readId = idAt(m_pending);
    const qint64 lastReadId = std::exchange(s.lastNineReadId, readId);
    // Whichever of the two is taken, it is taken as it stands.
    m_decided = true;
    if (m_pending == 0)
        return;
    // The read by itself, unless the stream's frame is shown to be the real one: it keeps every
    // learnt byte and fits better.
    const Fit stream = fit(0);
    Fit read = fit(m_pending);
    // A read that repeats the 9-byte read before it is most likely the reader's frame as sent,
    // though a port that hands over 9 bytes at a steady offset repeats too: there the learnt
    // bytes and the tag decide.
    if (lastReadWasNine && readId == lastReadId)
        read.score += RepeatedReadScore;
    if (stream.broken > 0 || stream.score <= read.score) {
        m_pos = m_pending;
        m_begin = m_pending; // the pending bytes are dropped
        s.startsFrame = false;
        s.resumeAt = 0;
    }
}

bool FrameAssembler::Learnt(const FrameSync &sync, int k)
{
    return sync.heldOverTags[static_cast<size_t>(k)] >= LearnAfterTags;
}

std::uint8_t FrameAssembler::at(qint64 i) const
{
    if (i < 0)
        return m_slot.sync.history[static_cast<size_t>(HistoryBytes + i)];
    if (i < m_pending)
        return m_slot.rxBuffer[static_cast<size_t>(i)];
    return m_data[i - m_pending];
}

qint64 FrameAssembler::idAt(qint64 pos) const
{
    qint64 id = 0;
    for (int i = 3; i <= 7; ++i)
        id = (id << 8) | at(pos + i);
    return id;
}

bool FrameAssembler::repeatsAt(qint64 pos) const
{
    if (pos + 2 * FrameSize > m_end)
        return false;
    for (int i = 0; i < FrameSize; ++i) {
        if (at(pos + i) != at(pos + FrameSize + i))
            return false;
    }
    return true;
}

FrameAssembler::Fit FrameAssembler::fit(qint64 pos) const
{
    const FrameSync &s = m_slot.sync;
    Fit f;
    const qint64 id = idAt(pos);
    // With no tag to go by, a frame that the next one repeats byte for byte shows where frames
    // begin. Not otherwise: a frame of one tag before frames of another looks the same.
    if ((!s.anyTaken || s.portOpened) && repeatsAt(pos))
        f.score += TagScore;
    if (!s.anyTaken)
        return f;
    for (int k = 0; k < FrameSync::EnvelopeBytes; ++k) {
        if (!Learnt(s, k))
            continue;
        if (at(pos + EnvelopeAt[k]) == s.last[static_cast<size_t>(EnvelopeAt[k])]) {
            f.score += KeptScore;
        } else {
            ++f.broken;
            f.score += BrokenScore;
        }
    }
    if (s.tagsCount && (id == s.lastId || (s.idChanged && id == s.previousId)))
        f.score += TagScore;
    return f;
}

bool FrameAssembler::inDoubt(qint64 pos, const Fit &f) const
{
    const FrameSync &s = m_slot.sync;
    // Five bytes that carry the tag just read outweigh any envelope byte: the reader has changed
    // what it sends around the tag.
    if (s.tagsCount && idAt(pos) == s.lastId)
        return false;
    return f.broken > 0 || !s.anyTaken || idAt(pos) != s.lastId;
}

qint64 FrameAssembler::betterShift(qint64 pos, const Fit &f) const
{
    qint64 best = 0;
    int bestScore = f.score;
    // Nearest first, so that of equal fits the nearest wins.
    for (qint64 d = 1; d < FrameSize; ++d) {
        for (const qint64 q : {d, -d}) {
            const qint64 start = pos + q;
            // Never past a whole frame, nor back to where one was taken.
            if (start < m_begin || start <= m_lastTaken || start >= m_end)
                continue;
            Fit g;
            if (start + FrameSize <= m_end)
                g = fit(start);
            else if (f.broken > 0)
                g = partialFit(start);
            else
                continue;
            if (g.broken == 0 && g.score > bestScore) {
                best = q;
                bestScore = g.score;
            }
        }
    }
    return best;
}

bool FrameAssembler::resumesLater(const Fit &atStart) const
{
    const qint64 later = m_slot.sync.resumeAt;
    if (later <= 0 || later + FrameSize > m_end)
        return false;
    const Fit g = fit(later);
    return g.broken == 0 && g.score > atStart.score;
}

FrameAssembler::Fit FrameAssembler::partialFit(qint64 pos) const
{
    // A frame whose first bytes only are at hand: its learnt bytes among them must be enough to
    // tell, and hold.
    constexpr int EnoughLearnt = 2;
    const FrameSync &s = m_slot.sync;
    Fit f;
    int checked = 0;
    for (int k = 0; k < FrameSync::EnvelopeBytes; ++k) {
        if (!Learnt(s, k) || pos + EnvelopeAt[k] >= m_end)
            continue;
        ++checked;
        if (at(pos + EnvelopeAt[k]) == s.last[static_cast<size_t>(EnvelopeAt[k])])
            f.score += KeptScore;
        else
            ++f.broken;
    }
    if (checked < EnoughLearnt)
        f.broken = std::max(f.broken, 1);
    return f;
}

const std::uint8_t *FrameAssembler::take(qint64 pos)
{
    const std::uint8_t *frame = nullptr;
    if (pos >= m_pending) {
        frame = m_data + (pos - m_pending);
    } else {
        for (int i = 0; i < FrameSize; ++i)
            m_frame[i] = at(pos + i);
        frame = m_frame;
    }
    Learn(m_slot.sync, frame, idAt(pos));
    m_slot.sync.tagsCount = true;
    m_slot.sync.startsFrame = false;
    m_slot.sync.resumeAt = 0;
    m_lastTaken = pos;
    return frame;
}

void FrameAssembler::keepRest()
{
    FrameSync &s = m_slot.sync;
    const qint64 rest = m_end - m_pos;
    std::uint8_t bytes[FrameSize] {};
    for (qint64 i = 0; i < rest; ++i)
        bytes[i] = at(m_pos + i);
    std::uint8_t before[HistoryBytes] {};
    const qint64 from = std::max(m_begin, m_pos - HistoryBytes);
    for (qint64 i = from; i < m_pos; ++i)
        before[HistoryBytes - (m_pos - i)] = at(i);
    std::copy(before, before + HistoryBytes, s.history.begin());
    s.historySize = static_cast<qint32>(m_pos - from);
    // Bytes still pending from an earlier read keep their time.
    if (rest > 0 && m_pos >= m_pending)
        s.partialSince = m_now;
    std::copy(bytes, bytes + rest, m_slot.rxBuffer.begin());
    m_slot.rxCount = static_cast<qint32>(rest);
}

const std::uint8_t *FrameAssembler::next()
{
    if (m_done)
        return nullptr;
    while (m_end - m_pos >= FrameSize) {
        const Fit f = fit(m_pos);
        // After a pause the reader's next byte begins a frame, whatever the frame holds; where
        // the pause cut a frame short, the frame after that frame's rest may be the first.
        const bool known = m_pos == 0 && m_slot.sync.startsFrame;
        if (known && !m_decided && resumesLater(f)) {
            m_pos = m_slot.sync.resumeAt;
            m_decided = true;
            continue;
        }
        if (!std::exchange(m_decided, false) && !known && inDoubt(m_pos, f)) {
            if (const qint64 q = betterShift(m_pos, f)) {
                m_pos += q;
                continue;
            }
        }
        const std::uint8_t *frame = take(m_pos);
        m_pos += FrameSize;
        return frame;
    }
    keepRest();
    m_done = true;
    return nullptr;
}

} // namespace velmora
