// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QtGlobal>
#include <array>
#include <cstdint>

namespace velmora {

// Where a slot stands in its reader's byte stream, and what it has learnt of the reader's
// frames. Kept with the slot so that it outlives a reconnect. Maintained by FrameAssembler.
struct FrameSync
{
    // The envelope bytes 0, 1, 2 and 8, in that order.
    static constexpr int EnvelopeBytes = 4;

    // How far the pending bytes can be trusted to begin a frame.
    enum class Footing : std::uint8_t {
        Counting, // they do: every 9 bytes from there are a frame
        Opened, // the port was opened since the last frame: they may end a frame sent before
        Resuming, // a pause cut a frame short: the rest of it may come first (resumeAt bytes)
    };

    Footing footing = Footing::Counting; // the first byte a slot reads begins a frame
    qint32 resumeAt = 0;
    qint64 pendingSince = 0; // counter of the read that left the first pending byte
    bool pendingSure = false; // the pending bytes begin where frames are known to begin
    qint64 lastReadAt = 0;
    bool anyRead = false;

    // Learning, from the frames taken.
    std::array<std::uint8_t, 9> last {}; // the latest frame
    // Identifier changes over which each envelope byte kept its value.
    std::array<std::uint8_t, EnvelopeBytes> heldOverTags {};
    qint64 lastId = 0;
    qint32 lastIdFrames = 0; // frames in a row that carried lastId
    bool anyTaken = false;
};

} // namespace velmora
