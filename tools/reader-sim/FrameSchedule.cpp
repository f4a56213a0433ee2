// SPDX-License-Identifier: Apache-2.0
#include "FrameSchedule.h"

#include <algorithm>

namespace velmora::sim {

// Raises the dwell to at least 0 and the interval to at least 1, so count() cannot divide by zero
// and a passage has at least one frame.
FrameSchedule::FrameSchedule(qint64 startMs, qint64 dwellMs, qint64 intervalMs)
    : m_startMs(startMs)
    , m_dwellMs(std::max<qint64>(dwellMs, 0))
    , m_intervalMs(std::max<qint64>(intervalMs, 1))
{
}

FrameSchedule::FrameSchedule(const Passage &passage, qint64 intervalMs)
    : FrameSchedule(passage.startMs, passage.dwellMs, intervalMs)
{
}

} // namespace velmora::sim
