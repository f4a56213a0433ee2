// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QtGlobal>

namespace velmora::sim {

// One tag in one reader's field: frames from startMs while the tag stays dwellMs.
// Times are milliseconds from the start of the scenario.
struct Passage
{
    qint64 tagId = 0; // 40 bits
    int slot = 1; // 1..8
    qint64 startMs = 0;
    qint64 dwellMs = 0;

    friend bool operator==(const Passage &, const Passage &) = default;
};

} // namespace velmora::sim
