// SPDX-License-Identifier: Apache-2.0
#include "PassageLine.h"

#include "CivilTime.h"

#include <array>

namespace velmora::report {

namespace {

// Exactly `n` decimal digits at p.
bool digits(const char *p, int n, int *value)
{
    int v = 0;
    for (int i = 0; i < n; ++i) {
        const unsigned d = unsigned(p[i]) - '0';
        if (d > 9)
            return false;
        v = v * 10 + int(d);
    }
    *value = v;
    return true;
}

// A whole decimal number without sign, at most 18 digits.
bool wholeNumber(QByteArrayView f, qint64 *value)
{
    if (f.isEmpty() || f.size() > 18)
        return false;
    qint64 v = 0;
    for (const char c : f) {
        const unsigned d = unsigned(c) - '0';
        if (d > 9)
            return false;
        v = v * 10 + d;
    }
    *value = v;
    return true;
}

// The date field's ten bytes: yyyy.mm.dd.
bool readDate(const char *d, CivilFields &t)
{
    return d[4] == '.' && d[7] == '.' && digits(d, 4, &t.year) && digits(d + 5, 2, &t.month)
        && digits(d + 8, 2, &t.day) && ValidDate(t.year, t.month, t.day);
}

// The time field's twelve bytes: hh:nn:ss.zzz.
bool readTime(const char *s, CivilFields &t)
{
    return s[2] == ':' && s[5] == ':' && s[8] == '.' && digits(s, 2, &t.hour)
        && digits(s + 3, 2, &t.minute) && digits(s + 6, 2, &t.second) && digits(s + 9, 3, &t.ms)
        && t.hour <= 23 && t.minute <= 59 && t.second <= 59;
}

// The tag field's fifteen bytes: dddd-dddddddddd; its digits as one number.
bool readTag(const char *s, quint64 *number)
{
    int prefix = 0, high = 0, low = 0;
    if (s[4] != '-' || !digits(s, 4, &prefix) || !digits(s + 5, 5, &high)
        || !digits(s + 10, 5, &low))
        return false;
    *number = (quint64(prefix) * 100'000 + quint64(high)) * 100'000 + quint64(low);
    return true;
}

// The fields after the tag's tab: the names, tabs kept.
void takeNames(PassageLine &out, const char *from, const char *end)
{
    // Counted aside: `out` could hold these very bytes, so a count kept in it would be stored
    // at every byte.
    int count = 1;
    for (const char *c = from; c < end; ++c)
        count += *c == '\t' ? 1 : 0;
    out.names = QByteArrayView(from, end - from);
    out.nameCount = count;
}

} // namespace

bool ReadPassageLine(QByteArrayView line, PassageLine &out, const char **reason)
{
    const char *p = line.data();
    const char *const end = p + line.size();
    std::array<QByteArrayView, 6> fields;
    int n = 0;
    bool moreFields = false; // the sixth field ended at a tab: names follow
    while (n < 6) {
        const char *const start = p;
        while (p < end && *p != '\t')
            ++p;
        fields[size_t(n++)] = QByteArrayView(start, p - start);
        if (p == end)
            break;
        ++p;
        moreFields = n == 6;
    }
    const auto refuse = [&](const char *why) {
        *reason = why;
        return false;
    };
    if (line.isEmpty())
        return refuse("empty line");
    if (n < 6)
        return refuse("fewer than six tab-separated fields");
    if (!wholeNumber(fields[0], &out.number))
        return refuse("passage number is not a whole number");
    CivilFields t;
    if (fields[1].size() != 10 || !readDate(fields[1].data(), t))
        return refuse("date is not yyyy.mm.dd");
    if (fields[2].size() != 12 || !readTime(fields[2].data(), t))
        return refuse("time is not hh:nn:ss.zzz");
    out.timeMs = CivilMs(t);
    if (fields[3].size() != 1 || fields[3][0] < '1' || fields[3][0] > '8')
        return refuse("reader is not 1 to 8");
    out.reader = fields[3][0] - '0';
    if (!wholeNumber(fields[4], &out.durationMs))
        return refuse("duration is not a whole number of milliseconds");
    if (fields[5].size() != 15 || !readTag(fields[5].data(), &out.tagNumber))
        return refuse("tag is not dddd-dddddddddd");
    out.tag = fields[5];
    out.names = {};
    out.nameCount = 0;
    if (moreFields)
        takeNames(out, p, end);
    return true;
}

ParsedLine ParsePassageLine(QByteArrayView line)
{
    ParsedLine r;
    r.ok = ReadPassageLine(line, r.passage, &r.reason);
    return r;
}

} // namespace velmora::report
