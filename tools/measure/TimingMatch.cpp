// SPDX-License-Identifier: Apache-2.0
#include "TimingMatch.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <utility>

namespace velmora::measure {

// Compares the simulator's passages with the program's log in three steps over the same two
// vectors. MatchLines() ties lines to passages, MarkReplaced() flags passages cut off by another
// tag, and Judge() sorts both into verdicts, so it has to run last. MatchLines() appends to the
// passages' lines and clears nothing, so a second run on the same data would count lines twice.
void MatchLines(std::vector<TruthPassage> &truth, std::vector<LogLine> &log, qint64 slackAfterMs)
{
    // Truth passages of one slot and tag, by first frame, for the look-up of each line.
    std::map<std::pair<int, QString>, std::vector<std::size_t>> bySlotTag;
    for (std::size_t k = 0; k < truth.size(); ++k)
        bySlotTag[{truth[k].slot, truth[k].tag}].push_back(k);

    for (std::size_t i = 0; i < log.size(); ++i) {
        LogLine &l = log[i];
        const auto it = bySlotTag.find({l.slot, l.tag});
        if (it == bySlotTag.end())
            continue;
        std::size_t best = truth.size();
        qint64 bestDistance = 0;
        for (std::size_t k : it->second) {
            const TruthPassage &p = truth[k];
            if (l.wall < p.firstWall - SlackBeforeMs || l.wall > p.lastWall + slackAfterMs)
                continue;
            const qint64 distance = std::llabs(l.wall - p.firstWall);
            // Two passages of one tag can both span a line: with first frames at 5000 and 5040, a
            // line at 5030 is 30 and 10 away and goes to the second. On a tie the one earlier in
            // `truth` stays.
            if (best == truth.size() || distance < bestDistance) {
                best = k;
                bestDistance = distance;
            }
        }
        if (best < truth.size()) {
            truth[best].lines.push_back(i);
            l.matched = true;
        }
    }
}

void MarkReplaced(std::vector<TruthPassage> &truth, double timeoutMs)
{
    std::map<int, std::vector<std::size_t>> bySlot;
    for (std::size_t k = 0; k < truth.size(); ++k)
        bySlot[truth[k].slot].push_back(k);
    for (auto &[slot, passages] : bySlot) {
        // Only neighbours are compared below, so the passages must be in order of time first.
        std::sort(passages.begin(), passages.end(), [&](std::size_t a, std::size_t b) {
            return truth[a].firstMono < truth[b].firstMono;
        });
        for (std::size_t i = 0; i + 1 < passages.size(); ++i) {
            TruthPassage &p = truth[passages[i]];
            const TruthPassage &next = truth[passages[i + 1]];
            // With a time-out of 500, a last frame at 1000 and another tag at 1400 give 400, so
            // replaced. Overlapping passages give a negative difference and count too.
            p.replaced = next.tag != p.tag && next.firstMono - p.lastMono <= timeoutMs;
        }
    }
}

Verdicts Judge(const std::vector<TruthPassage> &truth, const std::vector<LogLine> &log)
{
    Verdicts v;
    for (std::size_t k = 0; k < truth.size(); ++k) {
        const std::size_t lines = truth[k].lines.size();
        if (truth[k].replaced) {
            if (lines == 0)
                v.replaced.push_back(k);
            // These lines are marked as matched, so the loop over unmatched lines below does not
            // add them again.
            v.extra.insert(v.extra.end(), truth[k].lines.begin(), truth[k].lines.end());
            continue;
        }
        (lines == 0 ? v.lost : lines == 1 ? v.once : v.split).push_back(k);
    }
    for (std::size_t i = 0; i < log.size(); ++i) {
        if (!log[i].matched)
            v.extra.push_back(i);
    }
    return v;
}

} // namespace velmora::measure
