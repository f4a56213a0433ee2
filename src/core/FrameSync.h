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

    std::array<std::uint8_t, 9> last {}; // the latest frame taken
    // Identifier changes over which each envelope byte kept its value in the frames taken.
    std::array<std::uint8_t, EnvelopeBytes> heldOverTags {};
    qint64 lastId = 0; // identifier of the latest frame taken
    qint32 lastIdFrames = 0; // frames in a row that carried it
    qint64 previousId = 0; // the identifier before it changed to lastId
    bool anyTaken = false;
    bool idChanged = false; // previousId is set
    bool tagsCount = false; // lastId and previousId are evidence: no pause since they were taken
    // The stream's bytes just before the pending ones, for finding a frame that began there.
    std::array<std::uint8_t, 8> history {};
    qint32 historySize = 0;
    bool lastReadWasNine = false; // the latest read was exactly 9 bytes
    qint64 lastNineReadId = 0; // bytes 3 to 7 of the latest of them
    qint64 partialSince = 0; // counter of the event that began the pending bytes
    qint64 lastReadAt = 0; // counter of the latest read
    bool anyRead = false;
    // The port has been opened and its reader has not paused since: the first bytes may have
    // been the tail of a frame it was sending. Set by whoever opens the port.
    bool portOpened = false;
    bool readSinceOpen = false; // a read has come since the port was opened
    // The reader paused on a port whose position was known, and no frame has been taken since:
    // the pending bytes begin a frame, or, when resumeAt is not 0, they may instead hold the
    // last resumeAt bytes of a frame that the pause cut short.
    bool startsFrame = false;
    qint32 resumeAt = 0;
};

} // namespace velmora
