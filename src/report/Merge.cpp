// SPDX-License-Identifier: Apache-2.0
#include "Merge.h"

#include "CivilTime.h"

#include <algorithm>

namespace velmora::report {

namespace {

bool samePassage(const Passage &a, const Passage &b)
{
    return a.timeMs == b.timeMs && a.reader == b.reader && a.tag == b.tag
        && a.durationMs == b.durationMs;
}

} // namespace

void MergePassages(Recording &r)
{
    Passages &ps = r.passages;
    std::sort(ps.begin(), ps.end(), [](const Passage &a, const Passage &b) {
        if (a.timeMs != b.timeMs)
            return a.timeMs < b.timeMs;
        if (a.reader != b.reader)
            return a.reader < b.reader;
        if (a.tag != b.tag)
            return a.tag < b.tag;
        if (a.durationMs != b.durationMs)
            return a.durationMs < b.durationMs;
        if (a.file != b.file)
            return a.file < b.file;
        return a.line < b.line;
    });
    size_t kept = 0;
    for (size_t i = 0; i < ps.size(); ++i) {
        if (kept > 0 && samePassage(ps[kept - 1], ps[i])) {
            const Passage &first = ps[kept - 1];
            const Passage &again = ps[i];
            Finding f;
            f.severity = Finding::Severity::Warning;
            f.check = "duplicate";
            f.file = r.files[again.file].name.name;
            f.line = again.line;
            f.reader = again.reader;
            f.fromMs = again.timeMs;
            f.detail = QStringLiteral("the same passage as %1 line %2; counted once")
                           .arg(r.files[first.file].name.name)
                           .arg(first.line);
            r.findings.push_back(std::move(f));
            continue;
        }
        ps[kept++] = ps[i];
    }
    ps.resize(kept);
}

} // namespace velmora::report
