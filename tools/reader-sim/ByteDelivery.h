// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "ReaderFrame.h"

#include <QByteArray>
#include <deque>
#include <optional>
#include <random>

namespace velmora::sim {

// How a reader's bytes reach the port that the program reads.
struct DeliveryMode
{
    enum class Kind {
        Frames, // each frame in one write, at once (a pseudo-terminal's way)
        Usb, // bytes at line speed, handed over in packets at the adapter's latency timer
        Pieces, // bytes at line speed, handed over in pieces of random size at random moments
        Split, // each frame in two writes: its first `head` bytes, the rest a millisecond later
    };
    Kind kind = Kind::Frames;
    qint64 ms = 16; // Usb: the latency timer; Pieces: the longest wait before a piece goes
    int head = 4; // Split: the bytes of the first write
};

// Parses "frames", "usb:MS" (MS from 1 to 255, "usb" alone is 16), "pieces:MS" (MS from 1 to
// 1000, "pieces" alone is 10) or "split:N" (N from 1 to 8, "split" alone is 4).
[[nodiscard]] std::optional<DeliveryMode> ParseDeliveryMode(const QString &text);

// One reader's bytes on their way: the reader sends frames, the port gets writes.
class ByteDelivery
{
public:
    // A byte on the line, 10 bits at 57600 baud.
    static constexpr qint64 ByteNs = 173'611;
    // Payload of a full-speed USB packet of an FTDI adapter.
    static constexpr int UsbPacketBytes = 62;
    static constexpr int LargestPiece = 24;

    // `phaseNs`: when the adapter's latency timer first fires; `seed` draws the pieces.
    ByteDelivery(DeliveryMode mode, qint64 phaseNs, quint64 seed);

    // The reader begins sending `frame` at `atNs`.
    void send(const ReaderFrame &frame, qint64 atNs);
    // When the next write is due; none while no byte is on its way.
    [[nodiscard]] std::optional<qint64> nextWriteNs();
    // The bytes of the write due at `nowNs` (empty if none is due).
    QByteArray take(qint64 nowNs);
    [[nodiscard]] bool idle() const { return m_bytes.empty(); }

private:
    struct Byte
    {
        qint64 arrivedNs; // its last bit is in
        std::uint8_t value;
    };

    DeliveryMode m_mode;
    qint64 m_tickNs;
    std::mt19937_64 m_random;
    std::deque<Byte> m_bytes;
    qint64 m_lineFreeNs = 0; // the line is busy with earlier bytes until then
};

} // namespace velmora::sim
