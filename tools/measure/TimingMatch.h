// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QString>
#include <cstddef>
#include <vector>

namespace velmora::measure {

// One passage as the simulator's truth has it, with the log lines given to it.
struct TruthPassage
{
    int slot = 0;
    QString tag;
    double firstMono = 0; // ms, CLOCK_MONOTONIC
    double lastMono = 0;
    qint64 firstWall = 0; // ms since the epoch
    qint64 lastWall = 0;
    int sent = 0;
    int dropped = 0;
    // Another tag's first frame came to its reader within the time-out of its last: that tag
    // took the reader's presence over, and this one gets no passage.
    bool replaced = false;
    std::vector<std::size_t> lines; // indexes into the log
};

// Marks the passages that the next one of their slot, another tag, replaced.
void MarkReplaced(std::vector<TruthPassage> &truth, double timeoutMs);

// One passage line of the log.
struct LogLine
{
    QString file;
    int lineNo = 0;
    int slot = 0;
    QString tag;
    qint64 wall = 0; // its first frame's time, ms since the epoch
    qint64 durationMs = 0;
    bool matched = false;
};

// Times before a passage's first frame that a line may carry (the two clocks are read a few
// microseconds apart, and the log's time is cut to whole ms), and after its last frame.
constexpr qint64 SlackBeforeMs = 2;
constexpr qint64 SlackAfterMs = 100;

// Gives each log line to the truth passage of its slot and tag whose frames span its time
// (SlackBeforeMs before the first frame to slackAfterMs after the last), the nearest first frame
// winning.
void MatchLines(std::vector<TruthPassage> &truth, std::vector<LogLine> &log, qint64 slackAfterMs);

// What the matching makes of each passage and line: indexes into the truth and the log.
struct Verdicts
{
    std::vector<std::size_t> once; // passages recorded by exactly one line
    std::vector<std::size_t> lost; // passages with no line
    std::vector<std::size_t> split; // passages with two lines or more
    std::vector<std::size_t> extra; // lines of no passage, or of a replaced one
    std::vector<std::size_t> replaced; // replaced passages, rightly with no line
};
[[nodiscard]] Verdicts Judge(const std::vector<TruthPassage> &truth,
                             const std::vector<LogLine> &log);

} // namespace velmora::measure
