// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "core/Trfid.h"

#include <cstdint>

namespace velmora {

// Cuts the bytes of one read of a reader slot into 9-byte frames, whatever pieces the port
// delivered them in. Pure: the caller passes the read's time stamp; the slot keeps the pending
// bytes (rxBuffer, rxCount) and its footing in the stream (sync).
//
// Bytes 3 to 7 carry the tag; a reader may put anything in bytes 0, 1, 2 and 8 (a checksum, an
// antenna or status number, a counter). An envelope byte is learnt once it has kept its value
// over three changes of tag, each seen where frames are known to begin (a 9-byte read, the first
// byte after a pause); what is learnt only ever chooses where a frame begins, never whether a
// frame is taken.
//
// The rule: frames are cut by count from a known start; a read of exactly 9 bytes and the first
// byte after a pause are known starts; learnt bytes move a start only where the count itself is
// in doubt; what the tag bytes hold never moves one. By hand, for each read:
// 1. Pending bytes older than the time-out are dropped (a pause). Where they were part of a
//    frame, the program may have been the one that paused: the rest of that frame may come
//    first, and the start is in doubt (3).
// 2. A read of exactly 9 bytes is a frame as it stands, and bytes pending before it are dropped
//    (a frame that lost a byte, a port opened mid-frame). Only where the pending bytes with the
//    read's first bytes, counted on, make a frame that keeps every learnt byte, and the read
//    breaks more learnt bytes than the rest of it does (the start of the count's next frame,
//    which may be a new tag's with another antenna), does the count stand instead: a port that
//    hands over 9 bytes at a steady offset, or one frame's tail joined with the next one's head.
// 3. Where the start is in doubt (the port was opened since the last frame, or 1), it is chosen
//    once 9 bytes are at hand: the first byte, unless that frame breaks a learnt byte and a later
//    start, with a whole frame at hand, keeps every learnt byte at hand (after a port opened, the
//    nearest of 1 to 8 bytes on; after a pause, where the cut frame's rest ends).
// 4. Otherwise every 9 bytes in order are a frame, whatever they hold: a new tag whose antenna
//    or status byte differs is cut where the count says.
//
// So where frames arrive whole, in pieces or in packets that join them, every frame comes out as
// sent. A lost or an extra byte costs the frame it hit; the next read of exactly 9 bytes, or the
// reader's next pause, puts the cut right again. Until then, where frames arrive in pieces or
// joined packets, frames may come out with a tag that was not there.
class FrameAssembler
{
public:
    static constexpr int FrameSize = 9;
    static constexpr int LearnAfterTags = 3;

    struct Limits
    {
        qint64 staleTicks = 0; // pending bytes older than this are dropped
    };

    // `wholeRead`: these bytes are all that the receive event announced, so a 9-byte read is a
    // frame by itself.
    FrameAssembler(Trfid &slot, const Limits &limits, qint64 now, const std::uint8_t *data,
                   qint64 size, bool wholeRead = true);

    // The next frame of the bytes at hand, or null when they hold no more (an unfinished frame
    // stays pending in the slot). Valid until the next call.
    [[nodiscard]] const std::uint8_t *next();

    // Envelope byte k (of bytes 0, 1, 2, 8) is learnt.
    [[nodiscard]] static bool Learnt(const FrameSync &sync, int k);

private:
    // What the learnt bytes say of frames cut from a start: nothing learnt is at hand, every one
    // keeps its value, or one breaks it.
    enum class Fit { Unknown, Kept, Broken };

    // Byte i of the bytes at hand: the pending ones, then the read's.
    [[nodiscard]] std::uint8_t at(qint64 i) const;
    // Learnt bytes that frames cut from `start` break before `end`; `checked` counts those seen.
    [[nodiscard]] int brokenIn(qint64 start, qint64 end, int *checked = nullptr) const;
    [[nodiscard]] Fit fitFrom(qint64 start) const;
    void dropStale(const Limits &limits);
    void settleNineByteRead();
    void chooseStart();
    const std::uint8_t *take(qint64 pos);
    void keepRest();

    Trfid &m_slot;
    FrameSync &m_sync;
    qint64 m_now;
    const std::uint8_t *m_data;
    qint64 m_pending = 0; // bytes of the slot's buffer that come before the read's
    qint64 m_end = 0;
    qint64 m_pos = 0;
    qint64 m_sureAt = -1; // a frame that begins here begins where frames are known to begin
    bool m_done = false;
    std::uint8_t m_frame[FrameSize] {};
};

} // namespace velmora
