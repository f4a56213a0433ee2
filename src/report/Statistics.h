// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "Recording.h"

#include <array>
#include <vector>

namespace velmora::report {

struct Tally
{
    qint64 passages = 0;
    qint64 totalMs = 0;
};

// A report's readers are 1 to this: a station has 8, a collector's stations more (bit n of a
// quint16 stands for reader n).
constexpr int MaxReader = 15;

// One hour in which any reader recorded, with every reader's count (index = reader).
struct HourRow
{
    qint64 hourMs = 0;
    std::array<Tally, MaxReader + 1> readers {};
};

struct TagStats
{
    qint32 tag = 0;
    Tally tally;
    double medianMs = 0;
    qint64 firstMs = 0;
    qint64 lastMs = 0;
    quint16 readers = 0; // bit n: reader n
};

// Durations in bins of a fifth of a decade: bin i holds [10^(i/5), 10^((i+1)/5)) ms, bin 0
// everything below 10^(1/5) and the last everything from 10^(39/5) on.
constexpr int DurationBins = 40;
[[nodiscard]] int DurationBin(qint64 durationMs);

struct ReaderStats
{
    Tally tally;
    std::array<qint64, DurationBins> durations {}; // passages in each bin
    qint64 firstMs = 0;
    qint64 lastMs = 0;
    // The longest time between the end of a passage and the start of the next, at this reader.
    qint64 longestSilenceMs = 0;
    qint64 silenceFromMs = 0;
    qint64 silenceToMs = 0;
};

struct Statistics
{
    std::vector<HourRow> hours; // in time order
    std::vector<TagStats> tags; // most passages first, then by tag
    std::array<ReaderStats, MaxReader + 1> readers {};
    quint16 readersSeen = 0; // bit n: reader n recorded
    qint64 firstMs = 0;
    qint64 lastMs = 0;

    [[nodiscard]] bool seen(int reader) const { return readersSeen & (1u << reader); }
};

// From merged passages (MergePassages: in time order, each once).
[[nodiscard]] Statistics ComputeStatistics(const Recording &recording);

// The readers of a bit set as "1 3 8", by their names in the recording.
[[nodiscard]] QByteArray ReaderList(quint16 readers, const Recording &recording);

} // namespace velmora::report
