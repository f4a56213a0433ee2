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

// The median of durations, the middle one or the mean of the middle two, counted rather than
// selected: by the byte of their distance from the least that is highest in any, then by the
// next byte among those that share the bytes found so far, down to the lowest. Counting costs
// the same whatever the order; nth_element guesses wrong at half its comparisons. The middle
// two are found side by side.
template<typename Duration> double countedMedian(const Duration *first, const Duration *last)
{
    using Distance = std::make_unsigned_t<Duration>;
    constexpr int Highest = 8 * int(sizeof(Duration)) - 8; // the shift of the highest byte
    Duration lo = *first, hi = *first;
    for (const Duration *p = first; p < last; ++p) {
        lo = std::min(lo, *p);
        hi = std::max(hi, *p);
    }
    const Distance range = Distance(hi) - Distance(lo);
    const size_t n = size_t(last - first);
    size_t rank[2] = {n % 2 == 0 ? n / 2 - 1 : n / 2, n / 2}; // the middle two, or one twice
    Distance found[2] = {0, 0}; // their distances from lo, the bytes above `shift` so far
    int shift = 0;
    while (shift < Highest && (range >> (shift + 8)) != 0)
        shift += 8;
    for (;; shift -= 8) {
        std::array<quint32, 256> count[2] {};
        // The bytes above `shift` of a distance; none above the highest.
        const auto above = [&](Distance d) { return shift == Highest ? 0 : d >> (shift + 8); };
        const Distance same[2] = {above(found[0]), above(found[1])};
        for (const Duration *p = first; p < last; ++p) {
            const Distance d = Distance(*p) - Distance(lo);
            const size_t byte = (d >> shift) & 255;
            count[0][byte] += above(d) == same[0] ? 1 : 0;
            count[1][byte] += above(d) == same[1] ? 1 : 0;
        }
        for (int k = 0; k < 2; ++k) {
            size_t byte = 0;
            while (count[k][byte] <= rank[k])
                rank[k] -= count[k][byte++];
            found[k] |= Distance(byte) << shift;
        }
        if (shift == 0)
            break;
    }
    const double upper = double(Duration(Distance(lo) + found[1]));
    const double lower = double(Duration(Distance(lo) + found[0]));
    // The upper first, as the mean of the middle two has always been taken.
    return n % 2 == 0 ? (upper + lower) / 2 : upper;
}

// Each tag's median duration, its durations gathered from `from[tag]` on.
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
        tags[t].medianMs = countedMedian(first, last);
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
