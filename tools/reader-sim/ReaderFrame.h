// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QString>
#include <array>
#include <cstdint>
#include <optional>

namespace velmora::sim {

using ReaderFrame = std::array<std::uint8_t, 9>;

// What a reader puts around the tag in the bytes the program does not examine.
enum class FrameLayout {
    Fixed, // STX, length, 0, the tag, ETX
    Checksum, // byte 8 the XOR of bytes 0 to 7
    Antenna, // byte 2 the antenna, 1 or 2, changing every 5 passages
    Status, // byte 2 a status number that changes with every frame
};

// Parses "fixed", "checksum", "antenna" or "status".
[[nodiscard]] std::optional<FrameLayout> ParseFrameLayout(const QString &text);

// A reader's 9-byte frame: bytes 3..7 the identifier, most significant byte first, the others as
// `layout` has them for the slot's `passage`-th passage and `frame`-th frame.
[[nodiscard]] ReaderFrame BuildReaderFrame(qint64 tagId, FrameLayout layout = FrameLayout::Fixed,
                                           quint64 passage = 0, quint64 frame = 0);

} // namespace velmora::sim
