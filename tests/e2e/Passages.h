// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <vector>

namespace velmora::test {

// Milliseconds on CLOCK_MONOTONIC, the clock of the simulator's truth and of the program's
// durations.
[[nodiscard]] double MonotonicMs();

// One passage as the simulator sent it.
struct TruthPassage
{
    int slot = 0;
    QString tag;
    double firstMono = 0; // ms, CLOCK_MONOTONIC
    double lastMono = 0;
    QDateTime firstWall; // local time, ms
    QDateTime lastWall;
    int sent = 0;
    int dropped = 0;

    // Every frame went out to a terminal somebody had open.
    [[nodiscard]] bool whole() const { return sent > 0 && dropped == 0; }
    [[nodiscard]] double dwellMs() const { return lastMono - firstMono; }
};

// The simulator's truth file; `error` says what was wrong with it.
[[nodiscard]] std::vector<TruthPassage> ReadTruth(const QString &path, QString *error);

// One line of a passage log file.
struct LoggedPassage
{
    QString file;
    QString line;
    qint64 number = 0;
    QDateTime firstWall;
    int slot = 0;
    qint64 durationMs = 0;
    QString tag;
};

// A passage log file: every line ends with CR LF and has at least the six fields of a passage.
[[nodiscard]] std::vector<LoggedPassage> ReadPassageFile(const QString &path, QString *error);
// The hourly files and the set-aside files of every hour in `dir`, in time order.
[[nodiscard]] QStringList PassageFiles(const QString &dir);

// How late the program may handle a frame or a tick, at most: a bound that only a real fault
// crosses (a tick that stops, a frame left unread until the next one, a thread stalled for good
// part of a second). Scheduling on a loaded two-core machine under sanitizers reaches tens of
// milliseconds and must never fail a test; how close to the frames the program keeps time is
// the benchmarks' matter, which print it. It also serves to tell a reader's passages apart, so
// the scenarios leave more than this between two passages of one slot.
constexpr double LatenessBoundMs = 400;

// The logged passage is this truth passage: same slot and tag, first frame stamped at most the
// lateness bound after it went out.
[[nodiscard]] bool IsLogOf(const LoggedPassage &logged, const TruthPassage &truth);
// The logged passage began somewhere within this truth passage (the program may have come up in
// the middle of it).
[[nodiscard]] bool IsPartOf(const LoggedPassage &logged, const TruthPassage &truth);

// A duration against the truth. It runs from the first frame to the tick that finds the tag
// gone for longer than the time-out, so it exceeds dwell + time-out, by at most one tick and the
// lateness bound. The program stamps a frame when it handles it, not when it was sent, and rounds
// to whole milliseconds: a first frame handled late shortens the duration by as much, so the
// lower bound gives way by that lateness as the wall clocks show it (to the millisecond, hence
// one more).
struct DurationCheck
{
    qint64 timeoutMs = 210;
    static constexpr double TickMs = 10;

    // d - (dwell + time-out).
    [[nodiscard]] double excess(const LoggedPassage &logged, const TruthPassage &truth) const;
    // How much later than sent the program stamped the first frame, on the wall clocks, in ms.
    [[nodiscard]] static qint64 firstFrameLateMs(const LoggedPassage &logged,
                                                 const TruthPassage &truth);
    // -(firstFrameLateMs + 1) < excess <= TickMs + LatenessBoundMs
    [[nodiscard]] bool holds(const LoggedPassage &logged, const TruthPassage &truth) const;
};

// A scenario file's text: four passages a slot with dwells of 0, 100, 500 and 1500 ms, in a
// different order on each slot and 450 ms apart (well past the time-out), slot n starting
// (n - 1) * staggerMs in, so that closings of different slots interleave. The k-th tag of slot n
// is TagIdOf(tagHigh + n, tagStep * n + k).
[[nodiscard]] QByteArray StaggeredScenario(qint64 staggerMs, qint64 tagHigh, qint64 tagStep);

// Text for a failure message.
[[nodiscard]] QString Describe(const TruthPassage &truth);

} // namespace velmora::test
