// SPDX-License-Identifier: Apache-2.0
#include "Statistics.h"

#include "core/CivilTime.h"

#include <algorithm>
#include <cmath>

namespace velmora::report {

// Sums up a recording's passages by hour, reader and tag. ComputeStatistics feeds them one by one
// to an Adder, which needs them in time order, and then finds the medians from the finished
// counts. Durations fall into logarithmic bins, five to each factor of ten, so 100 ms is in bin
// 10; anything under 1 ms goes to the first bin and the longest share the last.
int DurationBin(qint64 durationMs)
{
    if (durationMs < 1)
        return 0;
    return std::min(DurationBins - 1, int(std::floor(5 * std::log10(double(durationMs)))));
}

namespace {

// The bins of durations by their edges, each edge found once by DurationBin itself: a bin by
// comparisons rather than a logarithm a passage, the same bin for every duration.
class DurationBinner
{
public:
    DurationBinner()
    {
        for (int i = 1; i < DurationBins; ++i) {
            // Bins never fall as durations grow, so a binary search finds each edge and can start
            // at the one before. For bin 1 it ends at 2, since 1 ms is still in bin 0.
            qint64 lo = m_least[size_t(i - 1)], hi = qint64(1) << 40;
            while (lo < hi) {
                const qint64 mid = lo + (hi - lo) / 2;
                if (DurationBin(mid) >= i)
                    hi = mid;
                else
                    lo = mid + 1;
            }
            m_least[size_t(i)] = lo;
        }
    }
    [[nodiscard]] int operator()(qint64 durationMs) const
    {
        // Finds the first edge above the duration and steps back one, so a duration equal to an
        // edge belongs to the bin it opens. Leaving out edge 0 puts zero and negative durations in
        // bin 0.
        return int(std::upper_bound(m_least.begin() + 1, m_least.end(), durationMs)
                   - m_least.begin())
            - 1;
    }

private:
    std::array<qint64, DurationBins> m_least {}; // the least duration of each bin
};

// Each tag's median duration: the middle one, or the mean of the middle two.
void medians(const Recording &r, std::vector<TagStats> &tags)
{
    // The durations of all tags in one array, each tag's side by side.
    std::vector<size_t> from(tags.size() + 1, 0);
    // Running sums of the counts: tags with 2, 0 and 3 passages start at 0, 2 and 2, and the end
    // is 5.
    for (size_t t = 0; t < tags.size(); ++t)
        from[t + 1] = from[t] + size_t(tags[t].tally.passages);
    std::vector<qint64> durations;
    durations.reserve(r.passages.size());
    // Called between reserve and resize, because resize is the first to write to this memory.
    PreferLargePages(durations.data(), r.passages.size() * sizeof(qint64));
    durations.resize(r.passages.size());
    // The next free place of each tag, moved on as its durations are filed.
    std::vector<size_t> next(from.begin(), from.end() - 1);
    for (const Passage &p : r.passages)
        durations[next[size_t(p.tag)]++] = p.durationMs;
    for (size_t t = 0; t < tags.size(); ++t) {
        const auto first = durations.begin() + qsizetype(from[t]);
        const auto last = durations.begin() + qsizetype(from[t + 1]);
        if (first == last)
            continue;
        const auto middle = first + (last - first) / 2;
        // Afterwards nothing before the middle is greater than it, so the largest there is the
        // lower of the middle two. For 10, 30, 20 and 40 the middle is 30, the largest before it
        // 20, and the median 25.
        std::nth_element(first, middle, last);
        const double upper = double(*middle);
        tags[t].medianMs = (last - first) % 2 == 0
            ? (upper + double(*std::max_element(first, middle))) / 2
            : upper;
    }
}

// One passage's share of the statistics, in time order.
class Adder
{
public:
    Adder(Statistics &s, std::vector<TagStats> &tags)
        : m_s(s)
        , m_tags(tags)
    {
    }

    void add(const Passage &p)
    {
        const qint64 hour = HourOf(p.timeMs);
        // Looking at the last row alone suffices in time order. An hour without passages gets no
        // row.
        if (m_s.hours.empty() || m_s.hours.back().hourMs != hour)
            m_s.hours.push_back(HourRow {hour, {}});
        count(m_s.hours.back().readers[p.reader], p);
        reader(p);
        TagStats &ts = m_tags[size_t(p.tag)];
        if (ts.tally.passages == 0)
            ts.firstMs = p.timeMs;
        count(ts.tally, p);
        ts.lastMs = p.timeMs;
        // Bit n stands for reader n, as ReaderList reads it.
        ts.readers |= quint16(1u << p.reader);
    }

private:
    static void count(Tally &t, const Passage &p)
    {
        ++t.passages;
        t.totalMs += p.durationMs;
    }

    void reader(const Passage &p)
    {
        ReaderStats &rs = m_s.readers[p.reader];
        qint64 &lastEnd = m_lastEnd[p.reader];
        // The first passage only sets the starting point; the time before it is no silence.
        if (!m_s.seen(p.reader)) {
            m_s.readersSeen |= quint16(1u << p.reader);
            rs.firstMs = p.timeMs;
            lastEnd = Recording::endOf(p);
        } else if (p.timeMs - lastEnd > rs.longestSilenceMs) {
            rs.longestSilenceMs = p.timeMs - lastEnd;
            rs.silenceFromMs = lastEnd;
            rs.silenceToMs = p.timeMs;
        }
        count(rs.tally, p);
        ++rs.durations[size_t(m_binOf(p.durationMs))];
        rs.lastMs = p.timeMs;
        // A long passage can outlast later ones: after ends at 60 s and then 12 s, a passage at 70
        // s follows 10 s of silence, not 58.
        lastEnd = std::max(lastEnd, Recording::endOf(p));
    }

    Statistics &m_s;
    std::vector<TagStats> &m_tags;
    std::array<qint64, MaxReader + 1> m_lastEnd {};
    // Built once for the whole run, since finding the edges costs many logarithms.
    const DurationBinner m_binOf;
};

} // namespace

Statistics ComputeStatistics(const Recording &r)
{
    Statistics s;
    std::vector<TagStats> tags(r.tags.size());
    for (size_t t = 0; t < tags.size(); ++t)
        tags[t].tag = qint32(t);
    Adder adder(s, tags);
    for (const Passage &p : r.passages)
        adder.add(p);
    if (!r.passages.empty()) {
        s.firstMs = r.passages.front().timeMs;
        s.lastMs = r.passages.back().timeMs;
    }
    // Has to come after all passages are counted and before tags are dropped, while a tag's index
    // is still its place in the list.
    medians(r, tags);
    for (const TagStats &t : tags) {
        if (t.tally.passages > 0)
            s.tags.push_back(t);
    }
    std::sort(s.tags.begin(), s.tags.end(), [&](const TagStats &a, const TagStats &b) {
        if (a.tally.passages != b.tally.passages)
            return a.tally.passages > b.tally.passages;
        // Equal counts are ordered by the tag's bytes, so the order does not depend on the sort.
        return r.tags[size_t(a.tag)] < r.tags[size_t(b.tag)];
    });
    return s;
}

QByteArray ReaderList(quint16 readers, const Recording &recording)
{
    QByteArray out;
    for (int n = 1; n <= MaxReader; ++n) {
        if (readers & (1u << n)) {
            if (!out.isEmpty())
                out.append(' ');
            out.append(recording.readerName(n));
        }
    }
    return out;
}

} // namespace velmora::report
