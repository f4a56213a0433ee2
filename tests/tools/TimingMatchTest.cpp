// SPDX-License-Identifier: Apache-2.0
// The matching behind bench_timing_report's verdicts (and so BENCHMARKS.md's): which passage of
// the simulator's truth each logged line records.
#include "measure/TimingMatch.h"

#include <gtest/gtest.h>

using namespace velmora::measure;

namespace {

// Builds small sets of true passages and logged lines, matches them and compares the verdicts with
// lists of indexes written by hand. The first test sets lines against passages by slot, tag and
// time; the second runs MarkReplaced before the matching, so that a passage cut off by another tag
// is not counted as lost. Sent, Logged and Case are plain rows, turned into TruthPassage and
// LogLine inside the loop.
struct Sent
{
    int slot;
    const char *tag;
    qint64 firstWall;
    qint64 lastWall;
};

struct Logged
{
    int slot;
    const char *tag;
    qint64 wall;
};

using Indexes = std::vector<std::size_t>;

struct Case
{
    const char *name;
    std::vector<Sent> truth;
    std::vector<Logged> log;
    // once, lost and split hold positions in truth, while extra holds positions in log.
    Indexes once;
    Indexes lost;
    Indexes split;
    Indexes extra;
    std::vector<Indexes> linesOf; // of each truth passage
};

constexpr const char *A = "0001-0000000001";
constexpr const char *B = "0001-0000000002";

} // namespace

TEST(TimingMatch, GivesEachLineToThePassageItRecords)
{
    const Case cases[] = {
        {"a passage recorded once", {{1, A, 1000, 1500}}, {{1, A, 1001}}, {0}, {}, {}, {}, {{0}}},
        {"a passage without a line is lost",
         {{1, A, 1000, 1500}, {2, A, 1000, 1500}},
         {{1, A, 1000}},
         {0},
         {1},
         {},
         {},
         {{0}, {}}},
        {"a line of another slot or tag, or outside the passage, is extra",
         {{1, A, 1000, 1500}},
         {{2, A, 1000},
          {1, B, 1000},
          {1, A, 1000 - SlackBeforeMs - 1},
          {1, A, 1500 + SlackAfterMs + 1}},
         {},
         {0},
         {},
         {0, 1, 2, 3},
         {{}}},
        {"a passage recorded in two parts is split",
         {{1, A, 1000, 3000}},
         {{1, A, 1000}, {1, A, 2200}},
         {},
         {},
         {0},
         {},
         {{0, 1}}},
        {"the slack either side of the frames still matches",
         {{1, A, 1000, 1500}},
         {{1, A, 1000 - SlackBeforeMs}},
         {0},
         {},
         {},
         {},
         {{0}}},
        {"of two passages a line could record, the nearer first frame wins",
         {{1, A, 1000, 1500}, {1, A, 1550, 2000}},
         {{1, A, 1560}, {1, A, 1002}},
         {0, 1},
         {},
         {},
         {},
         {{1}, {0}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<TruthPassage> truth;
        for (const Sent &s : c.truth) {
            TruthPassage p;
            p.slot = s.slot;
            p.tag = QLatin1String(s.tag);
            p.firstWall = s.firstWall;
            p.lastWall = s.lastWall;
            truth.push_back(p);
        }
        std::vector<LogLine> log;
        for (const Logged &l : c.log) {
            LogLine line;
            line.slot = l.slot;
            line.tag = QLatin1String(l.tag);
            line.wall = l.wall;
            log.push_back(line);
        }
        MatchLines(truth, log, SlackAfterMs);
        const Verdicts v = Judge(truth, log);
        EXPECT_EQ(v.once, c.once);
        EXPECT_EQ(v.lost, c.lost);
        EXPECT_EQ(v.split, c.split);
        EXPECT_EQ(v.extra, c.extra);
        // linesOf needs an entry for each passage, an empty one for a lost passage, or this index
        // runs past its end.
        for (std::size_t k = 0; k < truth.size(); ++k)
            EXPECT_EQ(truth[k].lines, c.linesOf[k]) << "passage " << k;
    }
}

// A tag whose frames begin at a reader within the time-out of another tag's last frame takes
// the reader's presence over: the first tag rightly has no line, and a line of it is extra.
TEST(TimingMatch, APassageReplacedWithinTheTimeOutWantsNoLine)
{
    struct Row
    {
        const char *name;
        const char *nextTag;
        qint64 nextFirst; // the first passage's frames run from 1000 to 1500
        bool firstLogged;
        Indexes replaced;
        Indexes lost;
        Indexes extra;
    };
    // With the 210 ms time-out and a last frame at 1500, a next first frame at 1710 is exactly 210
    // ms on and still replaces; 1711 is 211 ms on, so the first passage is lost.
    const Row rows[] = {
        {"another tag 100 ms on replaces it", B, 1600, false, {0}, {}, {}},
        {"so a line of it is extra", B, 1600, true, {}, {}, {0}},
        {"another tag at the time-out still replaces it", B, 1710, false, {0}, {}, {}},
        {"another tag after the time-out does not", B, 1711, false, {}, {0}, {}},
        {"the same tag again is no replacement", A, 1600, false, {}, {0}, {}},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        std::vector<TruthPassage> truth(2);
        truth[0].slot = truth[1].slot = 1;
        truth[0].tag = QLatin1String(A);
        truth[1].tag = QLatin1String(r.nextTag);
        // Wall and monotonic times get the same numbers, so the gap is the same on either clock.
        truth[0].firstMono = double(truth[0].firstWall = 1000);
        truth[0].lastMono = double(truth[0].lastWall = 1500);
        truth[1].firstMono = double(truth[1].firstWall = r.nextFirst);
        truth[1].lastMono = double(truth[1].lastWall = r.nextFirst + 400);
        // The next tag's line is written through back(), which is index 1 or, without a line of
        // the first tag, index 0.
        std::vector<LogLine> log(r.firstLogged ? 2 : 1);
        log.back().slot = 1;
        log.back().tag = QLatin1String(r.nextTag);
        log.back().wall = r.nextFirst;
        if (r.firstLogged) {
            log.front().slot = 1;
            log.front().tag = QLatin1String(A);
            log.front().wall = 1000;
        }
        MarkReplaced(truth, 210);
        MatchLines(truth, log, SlackAfterMs);
        const Verdicts v = Judge(truth, log);
        EXPECT_EQ(v.replaced, r.replaced);
        EXPECT_EQ(v.lost, r.lost);
        EXPECT_EQ(v.extra, r.extra);
    }
}
