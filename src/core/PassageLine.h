// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QtGlobal>
#include <cstring>

namespace velmora {

// One line of an hourly passage file, as the program writes it: number, date (yyyy.mm.dd), time
// of the first frame (hh:nn:ss.zzz), reader 1..8, duration in ms, tag (dddd-dddddddddd), then
// the names of the tag, each in a field of its own. The one parser of that line: the report,
// the broker's passage message, the benchmarks and the end-to-end tests all read passages
// through it.
struct PassageLine
{
    qint64 number = 0;
    qint64 timeMs = 0; // CivilTime.h: local wall clock of the first frame
    int reader = 0;
    qint64 durationMs = 0;
    QByteArrayView tag; // into the parsed line
    quint64 tagNumber = 0; // the tag's digits as one number: prefix * 10^10 + number
    QByteArrayView names; // fields 7 and on, tabs kept; empty when the line has six fields
    int nameCount = 0;
};

struct ParsedLine
{
    bool ok = false;
    const char *reason = ""; // why it is not a passage line, when !ok
    PassageLine passage;
};

// `line` without its line ending (a CR left before LF counts as part of the last field).
[[nodiscard]] ParsedLine ParsePassageLine(QByteArrayView line);

// The same into `out`, for the lines of a file one after the other: true, or false with the
// reason it is not a passage line.
[[nodiscard]] bool ReadPassageLine(QByteArrayView line, PassageLine &out, const char **reason);

// The fewest bytes a passage line can have, without its ending: one-digit number and duration,
// five tabs. A file of n bytes holds at most n / ShortestPassageLine passages.
constexpr qsizetype ShortestPassageLine = 1 + 10 + 12 + 1 + 1 + 15 + 5;

// Calls `each(lineView, lineNumber)` for every line of a file's bytes: lines end at CR LF or LF,
// and a last line without an ending still counts. Line numbers count from 1.
template<typename F> void ForEachLine(QByteArrayView bytes, F &&each)
{
    const char *p = bytes.data();
    const char *end = p + bytes.size();
    int number = 0;
    while (p < end) {
        const char *nl = static_cast<const char *>(std::memchr(p, '\n', size_t(end - p)));
        const char *stop = nl ? nl : end;
        const char *lineEnd = (stop > p && stop[-1] == '\r') ? stop - 1 : stop;
        each(QByteArrayView(p, lineEnd - p), ++number);
        p = nl ? nl + 1 : end;
    }
}

} // namespace velmora
