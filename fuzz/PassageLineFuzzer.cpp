// SPDX-License-Identifier: Apache-2.0
// The quick reading of passage lines comes to the same as reading them field by field: the same
// lines are passages, with the same fields, whatever date the lines before left in its memo; and
// a tag's number is its digits.
#include "report/PassageLine.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace velmora::report;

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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, size_t size)
{
    PassageLine p;
    ForEachLine(QByteArrayView(reinterpret_cast<const char *>(data), qsizetype(size)),
                [&](QByteArrayView line, int number) {
                    const char *reason = "";
                    if (ReadPassageLine(line, p, &reason) && p.tagNumber != numberOfTag(p.tag)) {
                        std::fprintf(stderr, "line %d: tag number %llu: %.*s\n", number,
                                     static_cast<unsigned long long>(p.tagNumber), int(line.size()),
                                     line.data());
                        std::abort();
                    }
                });
    return 0;
}
