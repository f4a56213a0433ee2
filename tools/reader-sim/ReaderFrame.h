// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QString>
#include <array>
#include <cstdint>

namespace velmora::sim {

constexpr qint64 kMaxTagId = (qint64(1) << 40) - 1;

using ReaderFrame = std::array<std::uint8_t, 9>;

// A reader's 9-byte frame: bytes 3..7 the identifier, most significant byte first. The reader
// ignores the other bytes, so they carry a constant, plausible envelope (STX, length, 0, ..., ETX).
[[nodiscard]] ReaderFrame BuildReaderFrame(qint64 tagId);

// "pppp-nnnnnnnnnn", as the reader shows and logs the tag.
[[nodiscard]] QString TagText(qint64 tagId);

} // namespace velmora::sim
