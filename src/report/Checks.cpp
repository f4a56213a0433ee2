// SPDX-License-Identifier: Apache-2.0
#include "Checks.h"

#include "ReportText.h"

#include <algorithm>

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

void checkMissingHours(Recording &r)
{
    // Files are in time order; a gap of more than an hour between two hours is hours without a
    // file, reported as one run.
    for (size_t i = 1; i < r.files.size(); ++i) {
        const qint64 before = r.files[i - 1].name.hourMs;
        const qint64 after = r.files[i].name.hourMs;
        if (after - before <= MsPerHour)
            continue;
        const qint64 missing = (after - before) / MsPerHour - 1;
        Finding x;
        x.severity = Finding::Severity::Warning;
        x.check = "missing-hour";
        x.fromMs = before + MsPerHour;
        x.toMs = after;
        x.detail = missing == 1
            ? QStringLiteral("no file for the hour %1").arg(QString::fromLatin1(IsoHour(x.fromMs)))
            : QStringLiteral("no file for the %1 hours from %2 to %3")
                  .arg(missing)
                  .arg(QString::fromLatin1(IsoHour(x.fromMs)),
                       QString::fromLatin1(IsoHour(after - MsPerHour)));
        r.findings.push_back(std::move(x));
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
    checkSetAside(r);
    checkMissingHours(r);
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
