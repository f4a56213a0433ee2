// SPDX-License-Identifier: Apache-2.0
#include "ReaderFrame.h"

#include "detection/TagIdentifier.h"

namespace velmora::sim {

ReaderFrame BuildReaderFrame(qint64 tagId)
{
    const auto id = static_cast<quint64>(tagId) & static_cast<quint64>(kMaxTagId);
    ReaderFrame frame {0x02, 0x09, 0x00, 0, 0, 0, 0, 0, 0x03};
    for (int i = 0; i < 5; ++i)
        frame[static_cast<std::size_t>(3 + i)] = static_cast<std::uint8_t>(id >> (8 * (4 - i)));
    return frame;
}

QString TagText(qint64 tagId)
{
    return TagTextOf(tagId);
}

} // namespace velmora::sim
