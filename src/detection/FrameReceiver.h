#pragma once

#include "core/AppState.h"
#include "core/ByteSource.h"
#include "core/Clock.h"
#include "core/Display.h"

namespace velmora {

// Turns the bytes received for a reader slot into 9-byte frames and the slot's presence.
class FrameReceiver
{
public:
    static constexpr int FrameSize = 9;

    FrameReceiver(AppState &state, const Clock &clock, Display &display);

    // One receive event of slot 1..8 with `count` bytes waiting in `port`.
    void ComPortRxChar(int slot, int count, ByteSource &port);

private:
    AppState &m_state;
    const Clock &m_clock;
    Display &m_display;
};

} // namespace velmora
