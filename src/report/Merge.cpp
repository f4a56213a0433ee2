// SPDX-License-Identifier: Apache-2.0
#include "Merge.h"

#include "core/CivilTime.h"

#include <algorithm>
#include <thread>

namespace velmora::report {

namespace {

bool samePassage(const Passage &a, const Passage &b)
{
    return a.timeMs == b.timeMs && a.reader == b.reader && a.tag == b.tag
        && a.durationMs == b.durationMs;
}

// The order of the merged passages. A file and a line hold one passage, so no two are equal.
struct Before
{
    bool operator()(const Passage &a, const Passage &b) const
    {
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
    }
};

// Sorts the passages of one file. The program writes them in the order they end, nearly the
// order they begin: moving the few that are out of place back costs less than a sort. A file
// far out of order (the clock went back) is sorted once the moves pass a few a passage.
void sortRun(const Before &before, Passage *first, Passage *last)
{
    const auto budget = size_t(8 * (last - first));
    size_t moves = 0;
    for (Passage *i = first + (first < last ? 1 : 0); i < last; ++i) {
        if (!before(*i, i[-1]))
            continue;
        const Passage x = *i;
        Passage *j = i;
        do {
            *j = j[-1];
            --j;
            ++moves;
        } while (j > first && before(x, j[-1]));
        *j = x;
        if (moves > budget) {
            std::sort(first, last, before);
            return;
        }
    }
}

// Two sorted runs side by side made one. Files of different hours overlap at their ends if at
// all: only the passages of the overlap change places.
void mergeRuns(const Before &before, Passage *first, Passage *middle, Passage *last)
{
    if (first == middle || middle == last || !before(*middle, middle[-1]))
        return;
    Passage *const from = std::upper_bound(first, middle, *middle, before);
    Passage *const to = std::lower_bound(middle, last, middle[-1], before);
    std::inplace_merge(from, middle, to, before);
}

// The passages in order, from each file's run (the RecordingReader keeps them in file order):
// each run sorted, then neighbours merged pairwise until one run is left.
void sortPassages(Recording &r)
{
    Passages &ps = r.passages;
    std::vector<size_t> bounds {0};
    for (const LogFile &f : r.files) {
        if (f.passages > 0)
            bounds.push_back(bounds.back() + size_t(f.passages));
    }
    if (bounds.back() != ps.size())
        bounds = {0, ps.size()}; // not read file by file: one run
    Passage *const data = ps.data();
    const Before before;
    // The runs are sorted on two threads, half of the passages each: they are independent.
    const auto sortRuns = [&](size_t from, size_t to) {
        for (size_t i = from; i < to; ++i)
            sortRun(before, data + bounds[i], data + bounds[i + 1]);
    };
    const size_t runs = bounds.size() - 1;
    const size_t half
        = size_t(std::upper_bound(bounds.begin(), bounds.end(), ps.size() / 2) - bounds.begin())
        - 1;
    std::thread other;
    if (runs > 1 && half > 0 && half < runs)
        other = std::thread(sortRuns, half, runs);
    sortRuns(0, other.joinable() ? half : runs);
    if (other.joinable())
        other.join();
    while (bounds.size() > 2) {
        std::vector<size_t> merged {0};
        for (size_t i = 0; i + 1 < bounds.size(); i += 2) {
            if (i + 2 < bounds.size())
                mergeRuns(before, data + bounds[i], data + bounds[i + 1], data + bounds[i + 2]);
            merged.push_back(bounds[std::min(i + 2, bounds.size() - 1)]);
        }
        bounds.swap(merged);
    }
}

} // namespace

void MergePassages(Recording &r)
{
    Passages &ps = r.passages;
    sortPassages(r);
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
        if (kept != i)
            ps[kept] = ps[i];
        ++kept;
    }
    ps.resize(kept);
}

} // namespace velmora::report
