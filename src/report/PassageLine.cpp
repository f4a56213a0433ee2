// SPDX-License-Identifier: Apache-2.0
#include "PassageLine.h"

#include "CivilTime.h"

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

ParsedLine failed(const char *reason)
{
    ParsedLine r;
    r.reason = reason;
    return r;
}

} // namespace

ParsedLine ParsePassageLine(QByteArrayView line)
{
    QByteArrayView fields[6];
    const char *p = line.data();
    const char *end = p + line.size();
    int n = 0;
    bool moreFields = false; // the sixth field ended at a tab: names follow
    while (n < 6) {
        const char *tab = static_cast<const char *>(std::memchr(p, '\t', size_t(end - p)));
        const char *stop = tab ? tab : end;
        fields[n++] = QByteArrayView(p, stop - p);
        if (!tab)
            break;
        p = tab + 1;
        moreFields = n == 6;
    }
    if (line.isEmpty())
        return failed("empty line");
    if (n < 6)
        return failed("fewer than six tab-separated fields");

    ParsedLine r;
    PassageLine &out = r.passage;
    if (!wholeNumber(fields[0], &out.number))
        return failed("passage number is not a whole number");

    CivilFields t;
    const QByteArrayView date = fields[1];
    if (date.size() != 10 || date[4] != '.' || date[7] != '.' || !digits(date.data(), 4, &t.year)
        || !digits(date.data() + 5, 2, &t.month) || !digits(date.data() + 8, 2, &t.day)
        || !ValidDate(t.year, t.month, t.day))
        return failed("date is not yyyy.mm.dd");
    const QByteArrayView time = fields[2];
    if (time.size() != 12 || time[2] != ':' || time[5] != ':' || time[8] != '.'
        || !digits(time.data(), 2, &t.hour) || !digits(time.data() + 3, 2, &t.minute)
        || !digits(time.data() + 6, 2, &t.second) || !digits(time.data() + 9, 3, &t.ms)
        || t.hour > 23 || t.minute > 59 || t.second > 59)
        return failed("time is not hh:nn:ss.zzz");
    out.timeMs = CivilMs(t);

    if (fields[3].size() != 1 || fields[3][0] < '1' || fields[3][0] > '8')
        return failed("reader is not 1 to 8");
    out.reader = fields[3][0] - '0';

    if (!wholeNumber(fields[4], &out.durationMs))
        return failed("duration is not a whole number of milliseconds");

    const QByteArrayView tag = fields[5];
    int ignored = 0;
    if (tag.size() != 15 || tag[4] != '-' || !digits(tag.data(), 4, &ignored)
        || !digits(tag.data() + 5, 5, &ignored) || !digits(tag.data() + 10, 5, &ignored))
        return failed("tag is not dddd-dddddddddd");
    out.tag = tag;

    if (moreFields) {
        out.names = QByteArrayView(p, end - p);
        out.nameCount = 1;
        for (const char c : out.names)
            out.nameCount += c == '\t' ? 1 : 0;
    }
    r.ok = true;
    return r;
}

} // namespace velmora::report
