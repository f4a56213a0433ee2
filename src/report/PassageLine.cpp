// SPDX-License-Identifier: Apache-2.0
#include "PassageLine.h"

#include "CivilTime.h"

#include <algorithm>
#include <bit>

namespace velmora::report {

namespace {

constexpr quint64 HighHalves = 0xf0f0f0f0f0f0f0f0;
constexpr quint64 Zeros = 0x3030303030303030; // '0' in each byte

// The bytes of eight that are not decimal digits, non-zero. A byte is a digit when its high
// half is 3 and adding 6 keeps it so; a carry out of a byte above 0xf9, which is no digit, can
// only spoil the bytes after it.
quint64 notDigits(quint64 bytes)
{
    return ((bytes & HighHalves) ^ Zeros) | (((bytes + 0x0606060606060606) & HighHalves) ^ Zeros);
}

// The number of eight digit values, one a byte, the first byte read the most significant:
// two digits at a time, then four, then eight.
quint64 eightDigits(quint64 d)
{
    d = (d * 10 + (d >> 8)) & 0x00ff00ff00ff00ff;
    d = (d * 100 + (d >> 16)) & 0x0000ffff0000ffff;
    return (d * 10000 + (d >> 32)) & 0xffffffff;
}

quint64 load8(const char *p)
{
    quint64 v;
    std::memcpy(&v, p, 8);
    return v;
}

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

// The milliseconds into its day of a time read by readTime.
qint64 msOfDay(const CivilFields &t)
{
    return ((t.hour * 60 + t.minute) * 60 + t.second) * qint64(1000) + t.ms;
}

// The tag field's fifteen bytes: dddd-dddddddddd, read as two words of eight bytes.
bool readTag(const char *s, quint64 *number)
{
    const quint64 head = load8(s); // dddd-ddd
    const quint64 tail = load8(s + 7); // dddddddd
    constexpr quint64 DashByte = quint64(0xff) << 32;
    if ((head & DashByte) != quint64('-') << 32 || (notDigits(head) & ~DashByte) != 0
        || notDigits(tail) != 0)
        return false;
    // The four digits below the dash: a borrow from the dash only reaches the bytes above it.
    const quint64 prefix = eightDigits(((head - Zeros) & 0xffffffff) << 32);
    const quint64 middle = (((head >> 40) & 0xff) - '0') * 10 + (((head >> 48) & 0xff) - '0');
    *number = prefix * 10'000'000'000 + middle * 100'000'000 + eightDigits(tail - Zeros);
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

// The whole number of at most 18 digits that ends at a tab, at p: the tab, or null when the
// bytes are anything else. One pass over the digits, for the two numbers of every line.
const char *numberToTab(const char *p, const char *end, qint64 *value)
{
    if (end - p >= 8) {
        // Eight bytes at once: where the first one that is not a digit lies.
        const quint64 v = load8(p);
        const quint64 notDigit = notDigits(v);
        if (notDigit != 0) {
            // The bytes before the first that is no digit are all digits, whatever follows.
            const int digits = std::countr_zero(notDigit) / 8;
            if (digits == 0 || p[digits] != '\t')
                return nullptr;
            // The digits at the top of the eight bytes, zero values below them.
            *value = qint64(eightDigits((v - Zeros) << (64 - 8 * digits)));
            return p + digits;
        }
    }
    const char *const first = p;
    const char *const last = std::min(end, first + 18);
    qint64 v = 0;
    for (unsigned d; p < last && (d = unsigned(*p) - '0') <= 9; ++p)
        v = v * 10 + d;
    if (p == first || p == end || *p != '\t')
        return nullptr;
    *value = v;
    return p;
}

} // namespace

ParsedLine ParsePassageLine(QByteArrayView line)
{
    ParsedLine r;
    r.ok = PassageLineReader().read(line, r.passage, &r.reason);
    return r;
}

// Nearly every line, without looking for each tab: anything else the reading field by field
// then refuses with its reason.
bool PassageLineReader::readWritten(QByteArrayView line, PassageLine &out)
{
    const char *const end = line.data() + line.size();
    const char *p = numberToTab(line.data(), end, &out.number);
    if (!p)
        return false;
    ++p;
    // Date, time and reader with their tabs; then a duration, its tab and the tag at least.
    constexpr int Fixed = 10 + 1 + 12 + 1 + 1 + 1;
    if (end - p < Fixed + 2 + 15 || p[10] != '\t' || p[23] != '\t' || p[25] != '\t' || p[24] < '1'
        || p[24] > '8')
        return false;
    CivilFields t;
    const quint64 head = load8(p);
    quint16 tail;
    std::memcpy(&tail, p + 8, 2);
    if (!m_date.known || head != m_date.head || tail != m_date.tail) {
        if (!readDate(p, t))
            return false;
        m_date.head = head;
        m_date.tail = tail;
        m_date.dayMs = DaysFromCivil(t.year, t.month, t.day) * MsPerDay;
        m_date.known = true;
    }
    if (!readTime(p + 11, t))
        return false;
    out.timeMs = m_date.dayMs + msOfDay(t);
    out.reader = p[24] - '0';
    p = numberToTab(p + Fixed, end, &out.durationMs);
    if (!p)
        return false;
    const char *const tag = p + 1;
    if (end - tag < 15 || (end - tag > 15 && tag[15] != '\t') || !readTag(tag, &out.tagNumber))
        return false;
    out.tag = QByteArrayView(tag, 15);
    if (end - tag > 15) {
        takeNames(out, tag + 16, end);
    } else {
        out.names = {};
        out.nameCount = 0;
    }
    return true;
}

bool PassageLineReader::read(QByteArrayView line, PassageLine &out, const char **reason)
{
    if (readWritten(line, out))
        return true;
    const ParsedLine r = readByFields(line);
    out = r.passage;
    *reason = r.reason;
    return r.ok;
}

ParsedLine PassageLineReader::readByFields(QByteArrayView line)
{
    ParsedLine r;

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

    PassageLine &out = r.passage;
    if (!wholeNumber(fields[0], &out.number))
        return failed("passage number is not a whole number");

    CivilFields t;
    if (fields[1].size() != 10 || !readDate(fields[1].data(), t))
        return failed("date is not yyyy.mm.dd");
    if (fields[2].size() != 12 || !readTime(fields[2].data(), t))
        return failed("time is not hh:nn:ss.zzz");
    out.timeMs = CivilMs(t);

    if (fields[3].size() != 1 || fields[3][0] < '1' || fields[3][0] > '8')
        return failed("reader is not 1 to 8");
    out.reader = fields[3][0] - '0';

    if (!wholeNumber(fields[4], &out.durationMs))
        return failed("duration is not a whole number of milliseconds");

    if (fields[5].size() != 15 || !readTag(fields[5].data(), &out.tagNumber))
        return failed("tag is not dddd-dddddddddd");
    out.tag = fields[5];

    if (moreFields)
        takeNames(out, p, end);
    r.ok = true;
    return r;
}

} // namespace velmora::report
