// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <vector>

namespace velmora::measure {

// How long a passage waited for its line to be synced in the journal, for the benchmarks: a
// histogram by tenths of a millisecond up to two seconds, the rest in the last bucket. Filled on
// the journal's writer thread (its SyncObserver), printed at the end.
class SyncLatency
{
public:
    void add(const std::vector<std::chrono::steady_clock::duration> &waited);
    // "journal: N lines in M syncs; handed over to synced: median, p99, max" on stdout.
    void print() const;

private:
    static constexpr std::size_t Buckets = 20001;

    // The upper edge of the smallest bucket at or below which the share of lines lies.
    [[nodiscard]] double quantile(double share) const;

    mutable std::mutex m_mutex;
    std::vector<std::uint32_t> m_buckets = std::vector<std::uint32_t>(Buckets, 0);
    std::uint64_t m_lines = 0;
    std::uint64_t m_syncs = 0;
    double m_maxMs = 0;
};

} // namespace velmora::measure
