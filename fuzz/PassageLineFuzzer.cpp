// SPDX-License-Identifier: Apache-2.0
// The passage-line reader reads its fields in order, each where it stands. It must come to what
// splitting the line at its tabs first and checking each field gives: the same lines taken, with
// the same fields, and the same reason for the others. Read into one record for a file's lines,
// nothing of a line before is left in it; a tag's number is its digits.
#include "core/CivilTime.h"
#include "core/PassageLine.h"

#include <QByteArray>
#include <QList>
#include <cstring>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace velmora;

namespace {

bool same(const PassageLine &a, const PassageLine &b)
{
    return a.number == b.number && a.timeMs == b.timeMs && a.reader == b.reader
        && a.durationMs == b.durationMs && a.tag == b.tag && a.tagNumber == b.tagNumber
        && a.names == b.names && a.nameCount == b.nameCount;
}

// The tag's number worked out from its text the plain way: its digits without the dash.
quint64 numberOfTag(QByteArrayView tag)
{
    quint64 n = 0;
    for (const char c : tag) {
        if (c != '-')
            n = n * 10 + quint64(c - '0');
    }
    return n;
}

// Numbers of up to 18 digits fit in 64 bits; a value is asked only of short fields.
bool Digits(const QByteArray &f, qsizetype from, qsizetype n, int *value = nullptr)
{
    qint64 v = 0;
    for (qsizetype i = from; i < from + n; ++i) {
        if (i >= f.size() || f[i] < '0' || f[i] > '9')
            return false;
        v = v * 10 + (f[i] - '0');
    }
    if (value)
        *value = int(v);
    return true;
}

// The line split at its tabs first, each field then checked whole, in order: why it is no
// passage line, or null.
const char *SplitReason(const QByteArray &line)
{
    if (line.isEmpty())
        return "empty line";
    const QList<QByteArray> f = line.split('\t');
    if (f.size() < 6)
        return "fewer than six tab-separated fields";
    if (f[0].isEmpty() || f[0].size() > 18 || !Digits(f[0], 0, f[0].size()))
        return "passage number is not a whole number";
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, sec = 0;
    if (f[1].size() != 10 || f[1][4] != '.' || f[1][7] != '.' || !Digits(f[1], 0, 4, &y)
        || !Digits(f[1], 5, 2, &mo) || !Digits(f[1], 8, 2, &d) || !ValidDate(y, mo, d))
        return "date is not yyyy.mm.dd";
    if (f[2].size() != 12 || f[2][2] != ':' || f[2][5] != ':' || f[2][8] != '.'
        || !Digits(f[2], 0, 2, &h) || !Digits(f[2], 3, 2, &mi) || !Digits(f[2], 6, 2, &sec)
        || !Digits(f[2], 9, 3) || h > 23 || mi > 59 || sec > 59)
        return "time is not hh:nn:ss.zzz";
    if (f[3].size() != 1 || f[3][0] < '1' || f[3][0] > '8')
        return "reader is not 1 to 8";
    if (f[4].isEmpty() || f[4].size() > 18 || !Digits(f[4], 0, f[4].size()))
        return "duration is not a whole number of milliseconds";
    if (f[5].size() != 15 || f[5][4] != '-' || !Digits(f[5], 0, 4) || !Digits(f[5], 5, 10))
        return "tag is not dddd-dddddddddd";
    return nullptr;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, size_t size)
{
    PassageLine reused;
    ForEachLine(QByteArrayView(reinterpret_cast<const char *>(data), qsizetype(size)),
                [&](QByteArrayView line, int number) {
                    const char *reason = "";
                    const bool ok = ReadPassageLine(line, reused, &reason);
                    const ParsedLine fresh = ParsePassageLine(line);
                    const char *split = SplitReason(line.toByteArray());
                    const bool sameReason = ok ? !split : split && !std::strcmp(reason, split);
                    if (ok != fresh.ok || !sameReason || (ok && !same(reused, fresh.passage))
                        || (ok && reused.tagNumber != numberOfTag(reused.tag))) {
                        std::fprintf(stderr, "line %d: %s, split first: %s: %.*s\n", number,
                                     ok ? "taken" : reason, split ? split : "taken",
                                     int(line.size()), line.data());
                        std::abort();
                    }
                });
    return 0;
}
