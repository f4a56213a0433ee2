// SPDX-License-Identifier: Apache-2.0
#include "Checks.h"

#include "ReportText.h"

#include <algorithm>
#include <limits>

namespace velmora::report {

namespace {

void checkSetAside(Recording &r)
{
    for (const LogFile &f : r.files) {
        if (f.name.setAside == 0)
            continue;
        Finding x;
        x.severity = Finding::Severity::Note;
        x.check = "set-aside-file";
        x.file = f.name.name;
        x.fromMs = f.name.hourMs;
        x.toMs = f.name.hourMs + MsPerHour;
        x.detail = QStringLiteral("an earlier run's file of this hour, set aside when the "
                                  "program started again within the hour; %1 passages")
                       .arg(f.passages);
        r.findings.push_back(std::move(x));
    }
}

// The program writes each minute the lines since its file's hour began to that file and moves
// on to the file of the current hour only after the write: the first lines after the hour
// turned, or after a quiet spell of any length, are in the file of the last hour written. They
// come from one write, so they span at most a minute's lines (two when a write was still under
// way at a tick), and every later file was begun after them.
constexpr qint64 FlushWindowMs = 150'000;

bool writtenByFlush(const FileFacts &f, qint64 laterFirstEndMs)
{
    if (f.late.empty())
        return true;
    qint64 lo = f.late.front().endMs;
    qint64 hi = lo;
    for (const LateLine &l : f.late) {
        lo = std::min(lo, l.endMs);
        hi = std::max(hi, l.endMs);
    }
    return f.lateAtEnd && hi - lo <= FlushWindowMs && laterFirstEndMs >= lo - BackStepMs;
}

void reportLateLines(Recording &r, const LogFile &f)
{
    const qint64 hourEnd = f.name.hourMs + MsPerHour;
    for (const LateLine &l : f.facts.late) {
        if (l.timeMs < hourEnd + LateLineMs)
            continue;
        const bool jump = l.timeMs - l.prevStartMs > MsPerHour;
        const QString detail = jump
            ? QStringLiteral("the clock jumped forward %1 between this line and the one before, "
                             "within one file")
                  .arg(ShownDuration(l.timeMs - l.prevStartMs))
            : QStringLiteral("the line is %1 after its file's hour, and the program's writes do "
                             "not put it there: the clock jumped")
                  .arg(ShownDuration(l.timeMs - hourEnd));
        r.findings.push_back(Finding {
            Finding::Severity::Warning, jump ? "clock-jump" : "wrong-file", f.name.name, l.line,
            l.reader, jump ? l.prevStartMs : l.timeMs, jump ? l.timeMs : Finding::NoTime, detail});
    }
}

// Lines of a later hour: one note for all that the program's writes put there, a finding for
// each of the others.
void checkLateLines(Recording &r)
{
    std::vector<qint64> laterFirstEnd(r.files.size() + 1, std::numeric_limits<qint64>::max());
    for (size_t i = r.files.size(); i-- > 0;)
        laterFirstEnd[i] = std::min(laterFirstEnd[i + 1], r.files[i].facts.firstEndMs);
    qint64 expected = 0;
    const LogFile *first = nullptr;
    for (size_t i = 0; i < r.files.size(); ++i) {
        const LogFile &f = r.files[i];
        if (!writtenByFlush(f.facts, laterFirstEnd[i + 1])) {
            reportLateLines(r, f);
        } else if (!f.facts.late.empty()) {
            expected += qint64(f.facts.late.size());
            first = first ? first : &f;
        }
    }
    if (expected == 0)
        return;
    r.findings.push_back(Finding {
        Finding::Severity::Note,
        "new-hour-in-previous-file",
        {},
        0,
        0,
        first->facts.late.front().timeMs,
        Finding::NoTime,
        QStringLiteral("%1 lines of a new hour are in the previous hour's file, as the minute's "
                       "flush writes them; their times are right (the first: %2 line %3)")
            .arg(expected)
            .arg(first->name.name)
            .arg(first->facts.late.front().line)});
}

// The hour whose file the program wrote next after this one, had it gone on recording.
qint64 nextFileHour(const LogFile &f, const RepeatedHour &skipped)
{
    qint64 next = f.name.hourMs + MsPerHour;
    if (!f.facts.late.empty())
        next = std::max(next, HourOf(f.facts.lastEndMs + FlushWindowMs));
    while (skipped && skipped(next))
        next += MsPerHour;
    return next;
}

QString hoursText(qint64 from, qint64 to, qint64 count)
{
    return count == 1 ? QStringLiteral("the hour %1").arg(QString::fromLatin1(IsoHour(from)))
                      : QStringLiteral("the %1 hours from %2 to %3")
                            .arg(count)
                            .arg(QString::fromLatin1(IsoHour(from)),
                                 QString::fromLatin1(IsoHour(to - MsPerHour)));
}

// An hour without a file between two files: passages were lost when the passage numbers of one
// run leave a gap there, or when the program, running on, would have written a file of those
// hours (the lines after them are not in the file of the last hour written). Otherwise no
// passage ended in it.
void checkMissingHours(Recording &r, const RepeatedHour &skipped)
{
    for (size_t i = 1; i < r.files.size(); ++i) {
        const LogFile &a = r.files[i - 1];
        const LogFile &b = r.files[i];
        qint64 missing = 0;
        for (qint64 h = a.name.hourMs + MsPerHour; h < b.name.hourMs; h += MsPerHour)
            missing += skipped && skipped(h) ? 0 : 1;
        if (missing == 0)
            continue;
        const qint64 from = a.name.hourMs + MsPerHour;
        const qint64 last = a.facts.lastNumber;
        const qint64 first = b.facts.firstNumber;
        const bool sameRun = last >= 0 && first > last;
        const bool gap = sameRun && first > last + 1;
        const bool written = sameRun && b.name.hourMs > nextFileHour(a, skipped);
        QString detail
            = QStringLiteral("no file for %1").arg(hoursText(from, b.name.hourMs, missing));
        if (gap)
            detail += QStringLiteral(": passages %1 to %2 are in no file")
                          .arg(last + 1)
                          .arg(first - 1);
        else if (written)
            detail += QStringLiteral(", which the program wrote: the lines after it are not in the "
                                     "file of the last hour written");
        else
            detail += QStringLiteral(": no passage ended then");
        r.findings.push_back(
            Finding {gap || written ? Finding::Severity::Warning : Finding::Severity::Note,
                     gap || written ? "missing-hour" : "quiet-hours",
                     {},
                     0,
                     0,
                     from,
                     b.name.hourMs,
                     detail});
    }
}

void checkSilentReaders(Recording &r, const Statistics &s, qint64 silenceMs)
{
    const Passages &ps = r.passages;
    if (ps.empty())
        return;
    // Passages of any reader that began within (from, to): the others', since the silent
    // reader has none there.
    const auto othersWithin = [&](qint64 from, qint64 to) {
        const auto lo = std::upper_bound(ps.begin(), ps.end(), from,
                                         [](qint64 t, const Passage &p) { return t < p.timeMs; });
        const auto hi = std::lower_bound(ps.begin(), ps.end(), to,
                                         [](const Passage &p, qint64 t) { return p.timeMs < t; });
        return hi > lo ? qint64(hi - lo) : qint64(0);
    };
    std::vector<Finding> found;
    const auto report = [&](int reader, qint64 from, qint64 to) {
        if (to - from <= silenceMs)
            return;
        // The others must have recorded well inside the silence, not just at its edges: when
        // everyone paused (a missing hour, the night) no reader is to blame.
        const qint64 others = othersWithin(from + silenceMs / 2, to - silenceMs / 2);
        if (others == 0)
            return;
        Finding x;
        x.severity = Finding::Severity::Warning;
        x.check = "silent-reader";
        x.reader = reader;
        x.fromMs = from;
        x.toMs = to;
        x.detail = QStringLiteral("reader %1 recorded nothing for %2 while the others recorded "
                                  "%3 passages")
                       .arg(reader)
                       .arg(ShownDuration(to - from))
                       .arg(others);
        found.push_back(std::move(x));
    };
    std::array<qint64, 9> lastEnd {};
    std::array<bool, 9> started {};
    for (const Passage &p : ps) {
        if (!started[p.reader]) {
            started[p.reader] = true;
            report(p.reader, s.firstMs, p.timeMs);
        } else {
            report(p.reader, lastEnd[p.reader], p.timeMs);
        }
        lastEnd[p.reader] = std::max(lastEnd[p.reader], r.endOf(p));
    }
    for (int n = 1; n <= 8; ++n) {
        if (started[size_t(n)])
            report(n, lastEnd[size_t(n)], s.lastMs + 1);
    }
    r.findings.insert(r.findings.end(), found.begin(), found.end());
}

} // namespace

void CheckFolder(Recording &r, const Statistics &s, const CheckOptions &options)
{
    checkLateLines(r);
    checkSetAside(r);
    checkMissingHours(r, options.skippedHour);
    checkSilentReaders(r, s, options.silenceMs);
}

void SortFindings(Recording &r)
{
    std::stable_sort(r.findings.begin(), r.findings.end(), [](const Finding &a, const Finding &b) {
        if (a.severity != b.severity)
            return a.severity < b.severity;
        return a.check < b.check;
    });
}

} // namespace velmora::report
