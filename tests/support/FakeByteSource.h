// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "core/ByteSource.h"
#include "core/Errors.h"

#include <QByteArray>
#include <algorithm>
#include <cstring>

namespace velmora::test {

// A receive queue the test fills; can be told to fail its next read, or to return fewer bytes
// than asked for (as a port does when the bytes it announced are not all there).
class FakeByteSource final : public ByteSource
{
public:
    qint64 read(char *data, qint64 maxSize) override
    {
        if (failNextRead) {
            failNextRead = false;
            throw ComPortError(QStringLiteral("ReadFile function failed"), 5);
        }
        qint64 n = std::min<qint64>(maxSize, pending.size());
        if (readLimit >= 0)
            n = std::min(n, readLimit);
        std::memcpy(data, pending.constData(), static_cast<size_t>(n));
        pending.remove(0, n);
        return n;
    }
    QByteArray pending;
    bool failNextRead = false;
    qint64 readLimit = -1; // bytes a read returns at most; -1: no limit
};

// A 9-byte reader frame carrying the 40-bit identifier in bytes 3 to 7.
inline QByteArray Frame(qint64 id, char filler = '\x55')
{
    QByteArray f(9, filler);
    for (int i = 0; i < 5; ++i)
        f[3 + i] = static_cast<char>((id >> (8 * (4 - i))) & 0xFF);
    return f;
}

} // namespace velmora::test
