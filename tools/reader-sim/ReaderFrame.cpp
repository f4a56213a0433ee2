// SPDX-License-Identifier: Apache-2.0
#include "ReaderFrame.h"

#include "core/TagId.h"

namespace velmora::sim {

// Turns a layout name into a FrameLayout and a tag into the 9-byte frame a reader would send, with
// no state kept between calls.
std::optional<FrameLayout> ParseFrameLayout(const QString &text)
{
    if (text == QLatin1String("fixed"))
        return FrameLayout::Fixed;
    if (text == QLatin1String("checksum"))
        return FrameLayout::Checksum;
    if (text == QLatin1String("antenna"))
        return FrameLayout::Antenna;
    if (text == QLatin1String("status"))
        return FrameLayout::Status;
    return std::nullopt;
}

ReaderFrame BuildReaderFrame(qint64 tagId, FrameLayout layout, quint64 passage, quint64 frame)
{
    // Bits outside TagIdMax are dropped, so a negative number cannot spill into the frame.
    const auto id = static_cast<quint64>(tagId) & static_cast<quint64>(TagIdMax);
    ReaderFrame f {0x02, 0x09, 0x00, 0, 0, 0, 0, 0, 0x03};
    for (int i = 0; i < 5; ++i)
        f[static_cast<std::size_t>(3 + i)] = static_cast<std::uint8_t>(id >> (8 * (4 - i)));
    switch (layout) {
    case FrameLayout::Fixed:
        break;
    case FrameLayout::Checksum:
        // Clears the ETX first, or it would be mixed into the XOR.
        f[8] = 0;
        for (int i = 0; i < 8; ++i)
            f[8] ^= f[static_cast<std::size_t>(i)];
        break;
    case FrameLayout::Antenna:
        // Passages 0 to 4 give 1, 5 to 9 give 2, and 10 gives 1 again.
        f[2] = static_cast<std::uint8_t>(1 + passage / 5 % 2);
        break;
    case FrameLayout::Status:
        f[2] = static_cast<std::uint8_t>(frame & 0xFF);
        break;
    }
    return f;
}

} // namespace velmora::sim
