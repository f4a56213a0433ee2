#include "TagIdentifier.h"

namespace velmora {

TagIdentifier DecodeFrame(const std::uint8_t *frame)
{
    TagIdentifier id;
    id.tagId = (qint64(frame[3]) << 32) | (qint64(frame[4]) << 24) | (qint64(frame[5]) << 16)
               | (qint64(frame[6]) << 8) | qint64(frame[7]);
    id.idNumber = static_cast<qint32>(id.tagId & 0x0FFFFFFF);
    id.idPrefix = static_cast<qint32>(id.tagId >> 28);
    return id;
}

QString TagTextOf(qint32 idPrefix, qint32 idNumber)
{
    return (QStringLiteral("0000") + QString::number(idPrefix)).right(4) + QLatin1Char('-')
           + (QStringLiteral("0000000000") + QString::number(idNumber)).right(10);
}

} // namespace velmora
