// SPDX-License-Identifier: Apache-2.0
#include "FrameReceiver.h"

#include "TagIdentifier.h"

#include <algorithm>

namespace velmora {

// Reads the bytes a receive event announced, has a FrameAssembler cut them into frames, and turns
// each frame into the slot's presence in the shared AppState. All frames of one event carry the
// same time stamp, taken before the first read. An unfinished frame waits in the slot between
// chunks and events, so chunks must be handled in the order they were read.
FrameReceiver::FrameReceiver(AppState &state, const Clock &clock, Display &display)
    : m_state(state)
    , m_clock(clock)
    , m_display(display)
{
}

void FrameReceiver::receive(int slot, int count, ByteSource &port)
{
    if (slot < 1 || slot > AppState::SlotCount || count < 1)
        return;
    const qint64 now = m_clock.counter();
    const QDateTime nowTime = m_clock.now();
    Trfid &r = m_state.readers[slot];

    const qint64 frequency = m_clock.frequency();
    // Milliseconds become counter ticks; multiplying first keeps the fraction: 50 ms at 1,024
    // ticks a second gives 51.
    const FrameAssembler::Limits limits {StaleBytesLimitMs(m_state.maxDelayMs) * frequency / 1000};
    qint64 left = count;
    while (left > 0) {
        const qint64 want = std::min<qint64>(left, ChunkSize);
        // Read first: a failing read leaves the slot as the bytes before it left it.
        const qint64 got
            = std::min(port.read(reinterpret_cast<char *>(m_chunk.data()), want), want);
        if (got <= 0)
            break;
        // Comparing with `count`, not `want`, matters for split events: 521 announced bytes come
        // as 512 and 9, and those last 9 must not pass for a read that is a frame by itself.
        FrameAssembler frames(r, limits, now, m_chunk.data(), got, got == count);
        while (const std::uint8_t *frame = frames.next())
            decode(slot, frame, now, nowTime);
        // A short read: the rest was announced but is not there.
        if (got < want)
            break;
        left -= got;
    }
}

void FrameReceiver::decode(int slot, const std::uint8_t *frame, qint64 now,
                           const QDateTime &nowTime)
{
    Trfid &r = m_state.readers[slot];
    const TagIdentifier id = DecodeFrame(frame);
    if (id.tagId != r.tagId && m_detector)
        m_detector->closeIfTimedOut(slot, now);
    // Tested again because closing the old presence sets its tagId to 0; a frame whose tag is 0
    // then starts no presence.
    if (id.tagId != r.tagId) {
        r.firstSeenTime = nowTime;
        r.firstSeenCounter = now;
        r.tagId = id.tagId;
        r.idNumber = id.idNumber;
        r.idPrefix = id.idPrefix;
        r.tagText = TagTextOf(id.tagId);
        m_display.showTagPresent(slot, r.tagText);
    }
    r.lastSeenCounter = now;
}

} // namespace velmora
