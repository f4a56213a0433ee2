// SPDX-License-Identifier: Apache-2.0
#include "Statistics.h"

#include "CivilTime.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>

namespace velmora::report {

int DurationBin(qint64 durationMs)
{
    if (durationMs < 1)
        return 0;
    return std::min(DurationBins - 1, int(std::floor(5 * std::log10(double(durationMs)))));
}

namespace {

// The bins of durations seen, each worked out once: durations are whole milliseconds, and a
// week of them repeats the same few thousand values.
class DurationBinner
{
public:
    int operator()(qint64 durationMs)
    {
        if (durationMs < 0 || durationMs >= qint64(m_known.size()))
            return DurationBin(durationMs);
        qint8 &bin = m_known[size_t(durationMs)];
        if (bin < 0)
            bin = qint8(DurationBin(durationMs));
        return bin;
    }

private:
    std::vector<qint8> m_known = std::vector<qint8>(size_t(1) << 16, qint8(-1));
};

// Each tag's median duration, its durations gathered from `from[tag]` on.
// The median of durations by selection: the middle one, or the mean of the middle two.
template<typename Duration> double selectedMedian(Duration *first, Duration *last)
{
    Duration *const mid = first + (last - first) / 2;
    std::nth_element(first, mid, last);
    double median = double(*mid);
    if ((last - first) % 2 == 0) {
        const Duration below = *std::max_element(first, mid);
        median = (median + double(below)) / 2;
    }
    return median;
}

// The same for durations of 32 bits, counted rather than selected: by the byte of their
// distance from the least that is highest in any, then by the next byte among those that share
// the bytes found so far, down to the lowest. Counting costs the same whatever the order;
// nth_element guesses wrong at half its comparisons. The middle two are found side by side.
double countedMedian(const quint32 *first, const quint32 *last)
{
    quint32 lo = *first, hi = *first;
    for (const quint32 *p = first; p < last; ++p) {
        lo = std::min(lo, *p);
        hi = std::max(hi, *p);
    }
    const size_t n = size_t(last - first);
    size_t rank[2] = {n % 2 == 0 ? n / 2 - 1 : n / 2, n / 2}; // the middle two, or one twice
    quint32 found[2] = {0, 0}; // their distances from lo, the bytes above `shift` so far
    int shift = 0;
    while (shift < 24 && ((hi - lo) >> (shift + 8)) != 0)
        shift += 8;
    for (;; shift -= 8) {
        std::array<quint32, 256> count[2] {};
        // Below 2^32, the bytes above `shift` of the distances; all at the highest byte.
        const auto above = [&](quint32 d) { return shift == 24 ? 0 : d >> (shift + 8); };
        const quint32 same[2] = {above(found[0]), above(found[1])};
        for (const quint32 *p = first; p < last; ++p) {
            const quint32 d = *p - lo;
            const size_t byte = (d >> shift) & 255;
            count[0][byte] += above(d) == same[0] ? 1 : 0;
            count[1][byte] += above(d) == same[1] ? 1 : 0;
        }
        for (int k = 0; k < 2; ++k) {
            size_t byte = 0;
            while (count[k][byte] <= rank[k])
                rank[k] -= count[k][byte++];
            found[k] |= quint32(byte) << shift;
        }
        if (shift == 0)
            break;
    }
    // The upper first, as the mean of the middle two has always been taken.
    return n % 2 == 0 ? (double(lo + found[1]) + double(lo + found[0])) / 2 : double(lo + found[1]);
}

template<typename Duration>
void medians(const Recording &r, const std::vector<size_t> &from, std::vector<TagStats> &tags)
{
    std::vector<Duration, LargeAllocator<Duration>> durations(r.passages.size());
    {
        std::vector<size_t> next(from.begin(), from.end() - 1);
        for (const Passage &p : r.passages)
            durations[next[size_t(p.tag)]++] = Duration(r.durationOf(p));
    }
    for (size_t t = 0; t < tags.size(); ++t) {
        Duration *const first = durations.data() + from[t];
        Duration *const last = durations.data() + from[t + 1];
        if (first == last)
            continue;
        if constexpr (std::is_same_v<Duration, quint32>)
            tags[t].medianMs = countedMedian(first, last);
        else
            tags[t].medianMs = selectedMedian(first, last);
    }
}

} // namespace

Statistics ComputeStatistics(const Recording &r)
{
    Statistics s;
    std::vector<TagStats> tags(r.tags.size());
    std::array<qint64, 9> lastEnd {};
    DurationBinner binOf;
    quint64 longest = 0;
    for (size_t t = 0; t < tags.size(); ++t)
        tags[t].tag = qint32(t);

    for (const Passage &p : r.passages) {
        const qint64 durationMs = r.durationOf(p);
        const qint64 endMs = p.timeMs + durationMs;
        const qint64 hour = HourOf(p.timeMs);
        if (s.hours.empty() || s.hours.back().hourMs != hour)
            s.hours.push_back(HourRow {hour, {}});
        Tally &h = s.hours.back().readers[p.reader];
        ++h.passages;
        h.totalMs += durationMs;

        ReaderStats &rs = s.readers[p.reader];
        if (!s.seen(p.reader)) {
            s.readersSeen |= quint16(1u << p.reader);
            rs.firstMs = p.timeMs;
            lastEnd[p.reader] = endMs;
        } else if (p.timeMs - lastEnd[p.reader] > rs.longestSilenceMs) {
            rs.longestSilenceMs = p.timeMs - lastEnd[p.reader];
            rs.silenceFromMs = lastEnd[p.reader];
            rs.silenceToMs = p.timeMs;
        }
        ++rs.tally.passages;
        rs.tally.totalMs += durationMs;
        ++rs.durations[size_t(binOf(durationMs))];
        rs.lastMs = p.timeMs;
        lastEnd[p.reader] = std::max(lastEnd[p.reader], endMs);

        TagStats &ts = tags[size_t(p.tag)];
        if (ts.tally.passages == 0)
            ts.firstMs = p.timeMs;
        ++ts.tally.passages;
        ts.tally.totalMs += durationMs;
        ts.lastMs = p.timeMs;
        ts.readers |= quint16(1u << p.reader);
        // Negative ones too, as huge numbers: they go in 64 bits.
        longest = std::max(longest, quint64(durationMs));
    }
    if (!r.passages.empty()) {
        s.firstMs = r.passages.front().timeMs;
        s.lastMs = r.passages.back().timeMs;
    }
    // The durations of every tag for its median, in one array with the tags one after the
    // other rather than an array a tag grown passage by passage; in 32 bits when they all fit,
    // half the memory to clear and to go through.
    std::vector<size_t> from(tags.size() + 1, 0);
    for (size_t t = 0; t < tags.size(); ++t)
        from[t + 1] = from[t] + size_t(tags[t].tally.passages);
    if (longest <= std::numeric_limits<quint32>::max())
        medians<quint32>(r, from, tags);
    else
        medians<qint64>(r, from, tags);
    for (const TagStats &t : tags) {
        if (t.tally.passages > 0)
            s.tags.push_back(t);
    }
    std::sort(s.tags.begin(), s.tags.end(), [&](const TagStats &a, const TagStats &b) {
        if (a.tally.passages != b.tally.passages)
            return a.tally.passages > b.tally.passages;
        return r.tags[size_t(a.tag)] < r.tags[size_t(b.tag)];
    });
    return s;
}

QByteArray ReaderList(quint16 readers)
{
    QByteArray out;
    for (int n = 1; n <= 8; ++n) {
        if (readers & (1u << n)) {
            if (!out.isEmpty())
                out.append(' ');
            out.append(char('0' + n));
        }
    }
    return out;
}

} // namespace velmora::report
