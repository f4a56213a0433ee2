// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "FrameAssembler.h"
#include "PassageDetector.h"
#include "core/AppState.h"
#include "core/ByteSource.h"
#include "core/Clock.h"
#include "core/Display.h"

#include <array>

namespace velmora {

// Turns the bytes received for a reader slot into 9-byte frames and the slot's presence.
class FrameReceiver
{
public:
    static constexpr int FrameSize = FrameAssembler::FrameSize;
    // Bytes taken from the port per read; an event that announces more is read in chunks.
    static constexpr int ChunkSize = 512;

    FrameReceiver(AppState &state, const Clock &clock, Display &display);

    // One receive event of slot 1..8 with `count` bytes waiting in `port`.
    void receive(int slot, int count, ByteSource &port);

    // A frame of another tag first has `detector` close a presence that had timed out: the old
    // tag left before the new one came, however late the event that reads its frame.
    void setDetector(PassageDetector *detector) { m_detector = detector; }

private:
    void decode(int slot, const std::uint8_t *frame, qint64 now, const QDateTime &nowTime);

    AppState &m_state;
    const Clock &m_clock;
    Display &m_display;
    PassageDetector *m_detector = nullptr;
    std::array<std::uint8_t, ChunkSize> m_chunk {};
};

} // namespace velmora
