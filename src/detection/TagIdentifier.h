// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "core/TagId.h"

#include <QString>
#include <cstdint>

namespace velmora {

struct TagIdentifier
{
    qint64 tagId = 0;
    qint32 idPrefix = 0; // high 12 bits
    qint32 idNumber = 0; // low 28 bits
};

// The 40-bit identifier from bytes 3 to 7 of a reader frame, most significant byte first.
[[nodiscard]] TagIdentifier DecodeFrame(const std::uint8_t *frame);

// "pppp-nnnnnnnnnn" (TagIdText), as the reader slots, the log and the tag list show the tag.
[[nodiscard]] inline QString TagTextOf(qint64 tagId)
{
    return QString::fromStdString(TagIdText(tagId));
}

} // namespace velmora
