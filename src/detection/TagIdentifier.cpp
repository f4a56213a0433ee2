// SPDX-License-Identifier: Apache-2.0
#include "TagIdentifier.h"

#include "core/NumberText.h"

namespace velmora {

TagIdentifier DecodeFrame(const std::uint8_t *frame)
{
    TagIdentifier id;
    id.tagId = (qint64(frame[3]) << 32) | (qint64(frame[4]) << 24) | (qint64(frame[5]) << 16)
               | (qint64(frame[6]) << 8) | qint64(frame[7]);
    id.idNumber = TagNumberOf(id.tagId);
    id.idPrefix = TagPrefixOf(id.tagId);
    return id;
}

QString TagTextOf(qint32 idPrefix, qint32 idNumber)
{
    return ZeroPad(idPrefix, 4) + QLatin1Char('-') + ZeroPad(idNumber, 10);
}

} // namespace velmora
