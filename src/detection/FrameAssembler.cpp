// SPDX-License-Identifier: Apache-2.0
#include "FrameAssembler.h"

#include <algorithm>

namespace velmora {

namespace {

using Footing = FrameSync::Footing;

// Where the envelope bytes of FrameSync sit in a frame.
constexpr int EnvelopeAt[FrameSync::EnvelopeBytes] = {0, 1, 2, 8};

// `sure`: the frame began where frames are known to begin (a 9-byte read, the first byte after a
// pause), so a change of tag there may teach.
void Learn(FrameSync &s, const std::uint8_t *frame, qint64 id, bool sure)
{
    const bool idChanged = s.anyTaken && id != s.lastId;
    // A change counts only at a sure frame and from a tag seen in more than one frame: frames
    // cut wrong after a lost byte repeat as long as the count stays wrong, and must not teach
    // the slot their bytes.
    const bool countChange = idChanged && sure && s.lastIdFrames > 1;
    for (int k = 0; k < FrameSync::EnvelopeBytes; ++k) {
        const auto at = static_cast<size_t>(EnvelopeAt[k]);
        auto &held = s.heldOverTags[static_cast<size_t>(k)];
        if (!s.anyTaken || frame[at] != s.last[at])
            held = 0;
        else if (countChange && held < 0xFF)
            ++held;
    }
    if (idChanged)
        s.lastIdFrames = 0;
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
    , m_sync(slot.sync)
    , m_now(now)
    , m_data(data)
{
    if (m_slot.rxCount < 0 || m_slot.rxCount >= FrameSize)
        m_slot.rxCount = 0;
    dropStale(limits);
    m_sync.anyRead = true;
    m_sync.lastReadAt = now;
    size = std::max<qint64>(size, 0);
    m_pending = m_slot.rxCount;
    m_end = m_pending + size;
    if (m_pending > 0 && m_sync.pendingSure)
        m_sureAt = 0;
    if (wholeRead && size == FrameSize)
        settleNineByteRead();
    else if (m_sync.footing != Footing::Counting)
        chooseStart();
}

bool FrameAssembler::Learnt(const FrameSync &sync, int k)
{
    return sync.heldOverTags[static_cast<size_t>(k)] >= LearnAfterTags;
}

std::uint8_t FrameAssembler::at(qint64 i) const
{
    return i < m_pending ? m_slot.rxBuffer[static_cast<size_t>(i)] : m_data[i - m_pending];
}

int FrameAssembler::brokenIn(qint64 start, qint64 end, int *checked) const
{
    int broken = 0;
    for (qint64 frame = start; frame < end && m_sync.anyTaken; frame += FrameSize) {
        for (int k = 0; k < FrameSync::EnvelopeBytes; ++k) {
            const qint64 i = frame + EnvelopeAt[k];
            if (!Learnt(m_sync, k) || i >= end)
                continue;
            if (checked)
                ++*checked;
            broken += at(i) != m_sync.last[static_cast<size_t>(EnvelopeAt[k])];
        }
    }
    return broken;
}

FrameAssembler::Fit FrameAssembler::fitFrom(qint64 start) const
{
    int checked = 0;
    const int broken = brokenIn(start, m_end, &checked);
    return broken > 0 ? Fit::Broken : checked > 0 ? Fit::Kept : Fit::Unknown;
}

void FrameAssembler::dropStale(const Limits &limits)
{
    const qint32 pending = m_slot.rxCount;
    const bool pause = m_sync.anyRead && m_now - m_sync.lastReadAt > limits.staleTicks;
    if (!pause && (pending == 0 || m_now - m_sync.pendingSince <= limits.staleTicks))
        return;
    if (pending == 0 && m_sync.footing == Footing::Counting)
        m_sureAt = 0;
    if (pending > 0 && m_sync.footing != Footing::Opened) {
        m_sync.footing = Footing::Resuming;
        m_sync.resumeAt = FrameSize - pending;
    }
    m_slot.rxCount = 0;
}

void FrameAssembler::settleNineByteRead()
{
    // The frame the count makes keeps every learnt byte, and the read breaks more of them than
    // the start of the count's next frame does (which may be a new tag's, its antenna changed).
    int checked = 0;
    const bool countStands = m_pending > 0 && brokenIn(0, FrameSize, &checked) == 0 && checked > 0
        && brokenIn(m_pending, m_end) > brokenIn(FrameSize, m_end);
    m_pos = countStands ? 0 : m_pending;
    m_sureAt = countStands ? -1 : m_pending;
    m_sync.footing = Footing::Counting;
}

void FrameAssembler::chooseStart()
{
    if (m_end < FrameSize)
        return; // not a frame at hand yet: the bytes wait, and so does the choice
    const bool opened = m_sync.footing == Footing::Opened;
    const qint64 first = opened ? 1 : m_sync.resumeAt;
    const qint64 last = opened ? FrameSize - 1 : m_sync.resumeAt;
    const bool firstBroken = fitFrom(0) == Fit::Broken;
    for (qint64 q = first; firstBroken && q <= last && q + FrameSize <= m_end; ++q) {
        if (fitFrom(q) == Fit::Kept) {
            m_pos = q;
            break;
        }
    }
    m_sync.footing = Footing::Counting;
}

const std::uint8_t *FrameAssembler::take(qint64 pos)
{
    const std::uint8_t *frame = m_frame;
    if (pos >= m_pending) {
        frame = m_data + (pos - m_pending);
    } else {
        for (int i = 0; i < FrameSize; ++i)
            m_frame[i] = at(pos + i);
    }
    qint64 id = 0;
    for (int i = 3; i <= 7; ++i)
        id = (id << 8) | frame[i];
    Learn(m_sync, frame, id, pos == m_sureAt);
    return frame;
}

void FrameAssembler::keepRest()
{
    const qint64 rest = m_end - m_pos;
    std::uint8_t bytes[FrameSize] {};
    for (qint64 i = 0; i < rest; ++i)
        bytes[i] = at(m_pos + i);
    std::copy(bytes, bytes + rest, m_slot.rxBuffer.begin());
    // Bytes still pending from an earlier read keep their time.
    if (rest > 0 && m_pos >= m_pending)
        m_sync.pendingSince = m_now;
    m_sync.pendingSure = rest > 0 && m_pos == m_sureAt && m_sync.footing == Footing::Counting;
    m_slot.rxCount = static_cast<qint32>(rest);
}

const std::uint8_t *FrameAssembler::next()
{
    if (m_done)
        return nullptr;
    if (m_sync.footing == Footing::Counting && m_end - m_pos >= FrameSize) {
        const std::uint8_t *frame = take(m_pos);
        m_pos += FrameSize;
        return frame;
    }
    keepRest();
    m_done = true;
    return nullptr;
}

} // namespace velmora
