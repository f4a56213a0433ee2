// SPDX-License-Identifier: Apache-2.0
#include "TagIdentifier.h"

namespace velmora {

// Joins five bytes into one 64-bit number, from which both parts are derived; `frame` must hold at
// least 8 bytes.
TagIdentifier DecodeFrame(const std::uint8_t *frame)
{
    TagIdentifier id;
    // Each byte is widened before shifting; a 32-bit int could not hold a shift by 32.
    id.tagId = (qint64(frame[3]) << 32) | (qint64(frame[4]) << 24) | (qint64(frame[5]) << 16)
               | (qint64(frame[6]) << 8) | qint64(frame[7]);
    id.idNumber = TagNumberOf(id.tagId);
    id.idPrefix = TagPrefixOf(id.tagId);
    return id;
}

} // namespace velmora
