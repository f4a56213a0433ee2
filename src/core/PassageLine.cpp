// SPDX-License-Identifier: Apache-2.0
#include "PassageLine.h"

#include "CivilTime.h"

#include <algorithm>

namespace velmora {

namespace {

// Exactly `n` decimal digits at p.
bool Digits(const char *p, int n, int *value)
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

// A whole decimal number of 1 to 18 digits and the tab after it, at p; p moves past the tab.
bool NumberAndTab(const char *&p, const char *end, qint64 *value)
{
    const char *const first = p;
    quint64 v = 0;
    for (unsigned d; p < end && p - first <= 18 && (d = unsigned(*p) - '0') <= 9; ++p)
        v = v * 10 + d;
    if (p == first || p - first > 18 || p == end || *p != '\t')
        return false;
    ++p;
    *value = qint64(v);
    return true;
}

// A field of `width` bytes and the tab after it, at p: its start, p moved past the tab; or null.
const char *FieldAndTab(const char *&p, const char *end, qsizetype width)
{
    if (end - p <= width || p[width] != '\t')
        return nullptr;
    const char *const field = p;
    p += width + 1;
    return field;
}

// The date field's ten bytes: yyyy.mm.dd.
bool ReadDate(const char *d, CivilFields &t)
{
    return d[4] == '.' && d[7] == '.' && Digits(d, 4, &t.year) && Digits(d + 5, 2, &t.month)
        && Digits(d + 8, 2, &t.day) && ValidDate(t.year, t.month, t.day);
}

// The time field's twelve bytes: hh:nn:ss.zzz.
bool ReadTime(const char *s, CivilFields &t)
{
    return s[2] == ':' && s[5] == ':' && s[8] == '.' && Digits(s, 2, &t.hour)
        && Digits(s + 3, 2, &t.minute) && Digits(s + 6, 2, &t.second) && Digits(s + 9, 3, &t.ms)
        && t.hour <= 23 && t.minute <= 59 && t.second <= 59;
}

// The tag field's fifteen bytes: dddd-dddddddddd; its digits as one number.
bool ReadTag(const char *s, quint64 *number)
{
    int prefix = 0, high = 0, low = 0;
    if (s[4] != '-' || !Digits(s, 4, &prefix) || !Digits(s + 5, 5, &high)
        || !Digits(s + 10, 5, &low))
        return false;
    *number = (quint64(prefix) * 100'000 + quint64(high)) * 100'000 + quint64(low);
    return true;
}

// The fields after the tag's tab: the names, tabs kept.
void TakeNames(PassageLine &out, const char *from, const char *end)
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

// The fields in their order, each checked where it stands: a field of the wrong length is
// refused as that field, as it would be if the line were first split at its tabs.
bool ReadPassageLine(QByteArrayView line, PassageLine &out, const char **reason)
{
    // A line of fewer than six fields is refused as such, whatever its fields hold; a line read
    // whole has passed five tabs.
    const auto refuse = [&](const char *why) {
        *reason = std::count(line.begin(), line.end(), '\t') < 5
            ? "fewer than six tab-separated fields"
            : why;
        return false;
    };
    if (line.isEmpty()) {
        *reason = "empty line";
        return false;
    }
    const char *p = line.data();
    const char *const end = p + line.size();
    if (!NumberAndTab(p, end, &out.number))
        return refuse("passage number is not a whole number");
    CivilFields t;
    const char *const date = FieldAndTab(p, end, 10);
    if (!date || !ReadDate(date, t))
        return refuse("date is not yyyy.mm.dd");
    const char *const time = FieldAndTab(p, end, 12);
    if (!time || !ReadTime(time, t))
        return refuse("time is not hh:nn:ss.zzz");
    out.timeMs = CivilMs(t);
    const char *const reader = FieldAndTab(p, end, 1);
    if (!reader || *reader < '1' || *reader > '8')
        return refuse("reader is not 1 to 8");
    out.reader = *reader - '0';
    if (!NumberAndTab(p, end, &out.durationMs))
        return refuse("duration is not a whole number of milliseconds");
    if (end - p < 15 || (end - p > 15 && p[15] != '\t') || !ReadTag(p, &out.tagNumber))
        return refuse("tag is not dddd-dddddddddd");
    out.tag = QByteArrayView(p, 15);
    out.names = {};
    out.nameCount = 0;
    if (end - p > 15)
        TakeNames(out, p + 16, end);
    return true;
}

ParsedLine ParsePassageLine(QByteArrayView line)
{
    ParsedLine r;
    r.ok = ReadPassageLine(line, r.passage, &r.reason);
    return r;
}

} // namespace velmora
