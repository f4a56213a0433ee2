// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "Passage.h"

namespace velmora::sim {

// When a passage's frames go out: at start, start + interval, ... while <= start + dwell.
class FrameSchedule
{
public:
    FrameSchedule(qint64 startMs, qint64 dwellMs, qint64 intervalMs);
    FrameSchedule(const Passage &passage, qint64 intervalMs);

    [[nodiscard]] qint64 count() const { return m_dwellMs / m_intervalMs + 1; }
    [[nodiscard]] qint64 timeOf(qint64 index) const { return m_startMs + index * m_intervalMs; }
    [[nodiscard]] qint64 firstMs() const { return m_startMs; }
    [[nodiscard]] qint64 lastMs() const { return timeOf(count() - 1); }

private:
    qint64 m_startMs;
    qint64 m_dwellMs;
    qint64 m_intervalMs;
};

} // namespace velmora::sim
