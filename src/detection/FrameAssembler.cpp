// SPDX-License-Identifier: Apache-2.0
#include "FrameAssembler.h"

#include <algorithm>
#include <cstring>

namespace velmora {

namespace {

// Where the envelope bytes of FrameSync sit in a frame.
constexpr int EnvelopeAt[FrameSync::EnvelopeBytes] = {0, 1, 2, 8};
constexpr int EndByte = 3; // index of byte 8 in EnvelopeAt
constexpr int LastIdByte = 7; // the identifier's least significant byte

bool Learnt(const FrameSync &s, int k)
{
    return s.run[k] >= FrameAssembler::LearnAfterFrames && s.spansTags[k];
}

void Learn(FrameSync &s, const std::uint8_t *frame)
{
    const bool idChanged = s.anyAccepted && frame[LastIdByte] != s.lastIdByte;
    for (int k = 0; k < FrameSync::EnvelopeBytes; ++k) {
        const std::uint8_t b = frame[EnvelopeAt[k]];
        if (s.anyAccepted && b == s.value[k]) {
            if (s.run[k] < 0xFFFF)
                ++s.run[k];
            s.spansTags[k] = s.spansTags[k] || idChanged;
        } else {
            s.value[k] = b;
            s.run[k] = 1;
            s.spansTags[k] = false;
        }
    }
    s.lastIdByte = frame[LastIdByte];
    s.anyAccepted = true;
}

} // namespace

FrameAssembler::FrameAssembler(Trfid &slot, const Limits &limits, qint64 now,
                               const std::uint8_t *data, qint64 size)
    : m_slot(slot)
    , m_limits(limits)
    , m_now(now)
    , m_data(data)
    , m_size(std::max<qint64>(size, 0))
{
    if (m_slot.rxCount < 0 || m_slot.rxCount >= FrameSize
        || (m_slot.rxCount > 0 && now - m_slot.sync.partialSince > m_limits.staleTicks))
        m_slot.rxCount = 0;
}

bool FrameAssembler::Validating(const FrameSync &sync)
{
    const int header = int(Learnt(sync, 0)) + int(Learnt(sync, 1)) + int(Learnt(sync, 2));
    return Learnt(sync, EndByte) && header >= 2;
}

bool FrameAssembler::mayBegin(const std::uint8_t *bytes, qint64 size) const
{
    const FrameSync &s = m_slot.sync;
    if (!Validating(s))
        return true;
    for (int k = 0; k < FrameSync::EnvelopeBytes; ++k) {
        if (EnvelopeAt[k] < size && Learnt(s, k) && bytes[EnvelopeAt[k]] != s.value[k])
            return false;
    }
    return true;
}

qint64 FrameAssembler::resync(const std::uint8_t *bytes, qint64 size) const
{
    const FrameSync &s = m_slot.sync;
    // Without a learnt first byte, the end byte of the frame before marks where one begins.
    const bool endMarks = Validating(s) && !Learnt(s, 0);
    for (qint64 q = 1; q < size; ++q) {
        if (endMarks && bytes[q - 1] != s.value[EndByte])
            continue;
        if (mayBegin(bytes + q, std::min<qint64>(size - q, FrameSize)))
            return q;
    }
    return size;
}

FrameAssembler::Verdict FrameAssembler::accept(const std::uint8_t *frame)
{
    FrameSync &s = m_slot.sync;
    if (!mayBegin(frame, FrameSize)) {
        // Refusals separated by silence are separate troubles, not one long one.
        if (!s.refusing || m_now - s.lastRefusal > m_limits.staleTicks) {
            s.refusing = true;
            s.refusingSince = m_now;
        }
        s.lastRefusal = m_now;
        if (m_now - s.refusingSince <= m_limits.forgetTicks)
            return Verdict::Refused;
        // Another reader: learn it afresh. Where its frames begin is not known; a read most
        // likely begins with one.
        s = FrameSync {};
        return Verdict::Forgotten;
    }
    Learn(s, frame);
    s.refusing = false;
    return Verdict::Accepted;
}

const std::uint8_t *FrameAssembler::next()
{
    std::uint8_t *pending = m_slot.rxBuffer.data();
    while (m_pos < m_size) {
        const qint64 left = m_size - m_pos;
        if (m_slot.rxCount == 0 && left >= FrameSize) {
            // Whole frames straight from the read.
            const std::uint8_t *frame = m_data + m_pos;
            const Verdict verdict = accept(frame);
            if (verdict == Verdict::Accepted) {
                m_pos += FrameSize;
                m_restartAt = m_pos;
                return frame;
            }
            if (verdict == Verdict::Forgotten)
                m_pos = m_restartAt;
            else
                m_pos += resync(m_data + m_pos, left);
            continue;
        }
        if (m_slot.rxCount == 0)
            m_slot.sync.partialSince = m_now;
        const qint64 take = std::min<qint64>(FrameSize - m_slot.rxCount, left);
        std::memcpy(pending + m_slot.rxCount, m_data + m_pos, static_cast<size_t>(take));
        m_slot.rxCount += static_cast<qint32>(take);
        m_pos += take;
        if (m_slot.rxCount < FrameSize)
            break;
        const Verdict verdict = accept(pending);
        if (verdict == Verdict::Accepted) {
            m_slot.rxCount = 0;
            m_restartAt = m_pos;
            return pending;
        }
        if (verdict == Verdict::Forgotten) {
            m_slot.rxCount = 0;
            m_pos = m_restartAt;
            continue;
        }
        const qint64 q = resync(pending, FrameSize);
        std::memmove(pending, pending + q, static_cast<size_t>(FrameSize - q));
        m_slot.rxCount = static_cast<qint32>(FrameSize - q);
    }
    return nullptr;
}

} // namespace velmora
