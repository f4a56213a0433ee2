// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QtGlobal>

namespace velmora {

// A port's receive queue as the receive handler sees it.
class ByteSource
{
public:
    virtual ~ByteSource() = default;
    // Copies up to maxSize bytes already received; never waits. Raises ComPortError on failure.
    virtual qint64 read(char *data, qint64 maxSize) = 0;
};

} // namespace velmora
