// SPDX-License-Identifier: Apache-2.0
#include "SyncLatency.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace velmora::measure {

// Gathers waits into a histogram and reports quantiles from it. add() and print() take the same
// mutex; quantile() takes none, as print() calls it with the lock held and std::mutex cannot be
// locked twice by one thread.
void SyncLatency::add(const std::vector<std::chrono::steady_clock::duration> &waited)
{
    const std::lock_guard lock(m_mutex);
    ++m_syncs;
    for (const auto &w : waited) {
        const double ms = std::chrono::duration<double, std::milli>(w).count();
        m_maxMs = std::max(m_maxMs, ms);
        // 3.27 ms goes to bucket 32; 2000 ms and longer go to bucket 20000, the last.
        m_buckets[std::min(Buckets - 1, static_cast<std::size_t>(ms * 10.0))]++;
        ++m_lines;
    }
}

void SyncLatency::print() const
{
    const std::lock_guard lock(m_mutex);
    std::printf("journal: %llu lines in %llu syncs; handed over to synced: median %.1f ms, "
                "p99 %.1f ms, max %.1f ms\n",
                static_cast<unsigned long long>(m_lines), static_cast<unsigned long long>(m_syncs),
                quantile(0.5), quantile(0.99), m_maxMs);
}

double SyncLatency::quantile(double share) const
{
    if (m_lines == 0)
        return 0;
    // Rounded up to whole lines: the median of 5 lines wants ceil(2.5) = 3 of them.
    const auto wanted = static_cast<std::uint64_t>(std::ceil(share * double(m_lines)));
    std::uint64_t seen = 0;
    for (std::size_t i = 0; i < m_buckets.size(); ++i) {
        seen += m_buckets[i];
        if (seen >= wanted)
            return i + 1 < m_buckets.size() ? double(i + 1) / 10.0 : m_maxMs;
    }
    return m_maxMs;
}

} // namespace velmora::measure
