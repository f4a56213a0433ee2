// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QtGlobal>
#include <array>
#include <cstdint>

namespace velmora {

// What a slot has learnt about its reader's frames, kept with the slot so that it outlives a
// reconnect. Maintained by FrameAssembler.
struct FrameSync
{
    // The envelope bytes 0, 1, 2 and 8, in that order.
    static constexpr int EnvelopeBytes = 4;

    std::array<std::uint8_t, EnvelopeBytes> value {}; // as in the latest accepted frame
    std::array<std::uint16_t, EnvelopeBytes> run {}; // accepted frames in a row with that value
    std::array<bool, EnvelopeBytes> spansTags {}; // that run saw the identifier change
    std::uint8_t lastIdByte = 0; // byte 7 of the latest accepted frame
    bool anyAccepted = false;
    qint64 partialSince = 0; // counter of the event that began the pending bytes
    bool refusing = false; // frames have been refused since the latest accepted one
    qint64 refusingSince = 0; // counter of the first of those refusals
    qint64 lastRefusal = 0; // counter of the latest
};

} // namespace velmora
