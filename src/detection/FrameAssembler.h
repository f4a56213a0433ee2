// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "core/Trfid.h"

#include <cstdint>

namespace velmora {

// Cuts the bytes of one read of a reader slot into 9-byte frames, whatever pieces the port
// delivered them in. Pure: the caller passes the read's time stamp; the slot keeps the pending
// bytes (rxBuffer, rxCount) and what has been learnt of its reader's frames (sync).
//
// Bytes 3 to 7 carry the tag; a reader may put anything in bytes 0, 1, 2 and 8 and change them
// at any time (a checksum, an antenna or status number). So what is learnt only ever chooses
// where a frame begins; it never throws a frame away for its content.
//
// The rule:
// - The bytes are one stream; every 9 of them in order are a frame.
// - A read of exactly 9 bytes is a frame as it stands. Bytes pending before it are dropped (a
//   port opened in the middle of a frame, a lost byte), unless they and the read's first bytes
//   keep every learnt byte and fit the evidence below strictly better (a frame split into
//   pieces, the second of them 9 bytes long); then that frame is taken as it stands. A read
//   that carries the tag of the 9-byte read just before it counts for the read (+8).
// - A frame at the current position is moved past only when it is in doubt (it carries another
//   tag than the latest frame, or there is no latest frame to go by) and the bytes at hand show
//   a frame 1 to 8 bytes on or back that keeps every learnt byte and fits strictly better (a
//   lost or an extra byte, the tail of a frame sent before the port opened). Otherwise it
//   stands, is decoded, and is learnt from.
// - Evidence, for a frame at a position: each learnt byte it keeps (+2) or breaks (-4); its tag
//   is the latest frame's or the one before that (+4); while the slot has no tag to go by (none
//   yet, or the port was opened since), the 9 bytes that follow, when at hand, repeat it (+4).
// - Learning: an envelope byte is learnt once it has kept its value over LearnAfterTags changes
//   of the identifier; a frame taken with another value there starts its count again.
// - Pending bytes older than the presence time-out are dropped. After a pause the reader's next
//   byte begins a frame, which is taken as it stands. Where the pause cut a frame short, the
//   program may have been the one that paused, and the rest of that frame comes first: the
//   frame after it is taken instead when it keeps every learnt byte and fits strictly better.
//   On a port opened since, the first bytes may be the tail of a frame sent before: there the
//   evidence decides.
//
// So where each frame arrives in reads of its own, or in pieces and packets that are never
// shorter or longer by a byte, every frame comes out as sent. A lost or an extra byte costs the
// frame it hit; frames after it may come out with a tag that was not there, but only until the
// reader pauses (where frames arrive in reads of their own, usually for a frame or two). Where
// frames arrive joined and the slot has learnt nothing that tells positions apart (a reader
// whose bytes outside the tag all change, or within its first few tags), a cut made wrong by a
// lost or an extra byte can stay wrong for the rest of that presence.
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
    struct Fit
    {
        int broken = 0; // learnt bytes with another value
        int score = 0;
    };

    // Byte i of the stream as it stands: the history before 0, then the pending bytes, then the
    // read's.
    [[nodiscard]] std::uint8_t at(qint64 i) const;
    [[nodiscard]] qint64 idAt(qint64 pos) const;
    [[nodiscard]] bool repeatsAt(qint64 pos) const;
    [[nodiscard]] Fit fit(qint64 pos) const;
    [[nodiscard]] Fit partialFit(qint64 pos) const;
    [[nodiscard]] bool inDoubt(qint64 pos, const Fit &f) const;
    // After a pause that cut a frame short: the frame after the rest of it fits better than
    // the one at the start.
    [[nodiscard]] bool resumesLater(const Fit &atStart) const;
    // The shift from `pos` to a frame that fits better, or 0.
    [[nodiscard]] qint64 betterShift(qint64 pos, const Fit &f) const;
    const std::uint8_t *take(qint64 pos);
    void keepRest();

    Trfid &m_slot;
    qint64 m_now;
    const std::uint8_t *m_data;
    qint64 m_pending; // bytes of the slot's buffer that come before the read's
    qint64 m_begin; // the earliest history byte at hand, 0 or below
    qint64 m_end;
    qint64 m_pos = 0;
    qint64 m_lastTaken; // where the latest frame taken began
    bool m_done = false;
    bool m_decided = false; // the frame at m_pos is taken as it stands
    std::uint8_t m_frame[FrameSize] {};
};

} // namespace velmora
