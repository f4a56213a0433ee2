// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QString>
#include <array>

namespace velmora {

// One entry of the tag table.
struct TTag
{
    qint64 tagId = 0;
    qint32 idNumber = 0;
    qint32 idPrefix = 0;
    QString tagText;
    QString tagName;
    qint64 passCount = 0;
    qint64 passTimeMs = 0;
    qint64 passCount2 = 0;
    qint64 passTimeMs2 = 0;
    std::array<qint64, 8> reserved1{};
    std::array<qint64, 8> reserved2{};
};

} // namespace velmora
