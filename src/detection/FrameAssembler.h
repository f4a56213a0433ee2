// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "core/Trfid.h"

#include <cstdint>

namespace velmora {

// Cuts the bytes of one read of a reader slot into 9-byte frames, whatever pieces the port
// delivered them in. Pure: the caller passes the read's time stamp; the slot keeps the pending
// bytes (rxBuffer, rxCount) and what has been learnt of its reader's frames (sync).
//
// The rule:
// - The bytes are one stream; every 9 of them in order are a frame.
// - Learning: each of the envelope bytes 0, 1, 2 and 8 is learnt once it has kept one value
//   over the slot's last LearnAfterFrames accepted frames, and over a change of the identifier's
//   last byte (so a checksum that follows the tag is never learnt). Frames are checked once
//   byte 8 and two of bytes 0 to 2 are learnt; until then they are told apart by counts alone.
// - A frame that breaks a learnt byte is not a frame. The stream is searched again from the
//   next byte for the first offset whose learnt bytes (those within the bytes at hand) match,
//   and the bytes before it are dropped; when byte 0 is not learnt, the offset must also follow
//   the learnt end byte.
// - Pending bytes older than the presence time-out are stale and dropped: a reader sends whole
//   frames, so the rest of them is not coming.
// - When frames have been refused for longer than the forget time without one accepted and
//   without a silence longer than the time-out (another reader on the port), what was learnt is
//   forgotten, the pending bytes dropped, and the frames counted afresh from the current read.
class FrameAssembler
{
public:
    static constexpr int FrameSize = 9;
    static constexpr int LearnAfterFrames = 3;

    struct Limits
    {
        qint64 staleTicks = 0; // pending bytes older than this are dropped
        qint64 forgetTicks = 0; // refusals for longer than this forget the learnt envelope
    };

    FrameAssembler(Trfid &slot, const Limits &limits, qint64 now, const std::uint8_t *data,
                   qint64 size);

    // The next frame of the bytes at hand, or null when they hold no more (an unfinished frame
    // stays pending in the slot). Valid until the next call.
    [[nodiscard]] const std::uint8_t *next();

    // The envelope is learnt: frames are checked against it.
    [[nodiscard]] static bool Validating(const FrameSync &sync);

private:
    enum class Verdict { Accepted, Refused, Forgotten };

    // Takes the frame and learns from it, refuses it, or forgets what was learnt (the frame is
    // then looked for again from the read's first byte after the frames taken from it).
    Verdict accept(const std::uint8_t *frame);
    // The first `size` bytes (at most a frame) may begin a frame.
    [[nodiscard]] bool mayBegin(const std::uint8_t *bytes, qint64 size) const;
    // The offset from 1 to `size` of the first byte that may begin a frame; `size` if none.
    [[nodiscard]] qint64 resync(const std::uint8_t *bytes, qint64 size) const;

    Trfid &m_slot;
    Limits m_limits;
    qint64 m_now;
    const std::uint8_t *m_data;
    qint64 m_size;
    qint64 m_pos = 0;
    qint64 m_restartAt = 0; // where the read goes on after forgetting
};

} // namespace velmora
