// SPDX-License-Identifier: Apache-2.0
#include "Passages.h"

#include "core/CivilTime.h"
#include "core/PassageLine.h"
#include "core/TagId.h"
#include "reader-sim/TruthReader.h"
#include "report/LogFileName.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <ctime>

namespace velmora::test {

// Turns the two records of a test run, the simulator's truth file and the program's log files,
// into rows that can be compared, and holds the comparisons. The two file readers return the rows
// they could get even when they report an error. They never clear *error, and a later message
// replaces an earlier one, so a caller passes in an empty string. Matching goes by slot, tag and
// wall clock, while the dwell a duration is checked against comes from the monotonic clock.
double MonotonicMs()
{
    timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

std::vector<TruthPassage> ReadTruth(const QString &path, QString *error)
{
    std::vector<TruthPassage> rows;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read %1").arg(path);
        return rows;
    }
    const sim::TruthFile truth = sim::ReadTruth(f.readAll());
    if (!truth.error.isEmpty())
        *error = QStringLiteral("%1: %2").arg(path, truth.error);
    for (const sim::TruthRow &row : truth.rows) {
        TruthPassage t;
        t.slot = row.slot;
        t.tag = row.tag;
        t.firstMono = row.firstMonoMs;
        t.lastMono = row.lastMonoMs;
        t.firstWall = row.firstWall;
        t.lastWall = row.lastWall;
        t.sent = static_cast<int>(row.sent);
        t.dropped = static_cast<int>(row.dropped);
        rows.push_back(t);
    }
    return rows;
}

std::vector<LoggedPassage> ReadPassageFile(const QString &path, QString *error)
{
    std::vector<LoggedPassage> out;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read %1").arg(path);
        return out;
    }
    const QByteArray bytes = f.readAll();
    if (!bytes.isEmpty() && !bytes.endsWith("\r\n"))
        *error = QStringLiteral("%1 does not end with CR LF").arg(path);
    QList<QByteArray> lines = bytes.split('\n');
    // "a\r\nb\r\n" splits into "a\r", "b\r" and an empty piece; an empty file gives just the empty
    // piece, and so no rows. Text after the last line break goes with it, which the check above
    // has reported by then.
    lines.removeLast(); // after the final line break
    const QString name = QFileInfo(path).fileName();
    for (const QByteArray &raw : lines) {
        const QByteArray text = raw.chopped(raw.endsWith('\r') ? 1 : 0);
        const QString line = QString::fromLatin1(text);
        if (!raw.endsWith('\r'))
            *error = QStringLiteral("%1: line without CR LF: %2").arg(name, line);
        // A line that does not parse is still returned, with its file and text but slot 0 and no
        // time, so that it cannot vanish from a test's count of lines.
        LoggedPassage p;
        p.file = name;
        p.line = line;
        const ParsedLine parsed = ParsePassageLine(text);
        if (parsed.ok) {
            const PassageLine &fields = parsed.passage;
            const CivilFields t = FieldsOf(fields.timeMs);
            p.number = fields.number;
            // Built without a time zone, this is local time, like the wall times of the truth it
            // is compared with.
            p.firstWall
                = QDateTime(QDate(t.year, t.month, t.day), QTime(t.hour, t.minute, t.second, t.ms));
            p.slot = fields.reader;
            p.durationMs = fields.durationMs;
            p.tag = QString::fromLatin1(fields.tag.toByteArray());
        } else {
            *error = QStringLiteral("%1: not a passage line (%2): %3")
                         .arg(name, QLatin1String(parsed.reason), line);
        }
        out.push_back(p);
    }
    return out;
}

QStringList PassageFiles(const QString &dir)
{
    QStringList names;
    for (const report::LogFileName &f :
         report::SelectLogFiles(QDir(dir).entryList(QDir::Files, QDir::Name)))
        names << f.name;
    return names;
}

bool IsLogOf(const LoggedPassage &logged, const TruthPassage &truth)
{
    if (logged.slot != truth.slot || logged.tag != truth.tag || truth.sent == 0)
        return false;
    const qint64 late = truth.firstWall.msecsTo(logged.firstWall);
    // For a first frame sent at 12:00:00.100, stamps from .100 to .500 match; .099 gives -1 and
    // .501 gives 401, and both are refused.
    return late >= 0 && late <= LatenessBoundMs;
}

bool IsPartOf(const LoggedPassage &logged, const TruthPassage &truth)
{
    if (logged.slot != truth.slot || logged.tag != truth.tag || truth.sent == 0)
        return false;
    // The second condition lets a line begin up to the lateness bound after the last frame, which
    // may itself be handled late. Frames from 1000 to 1500 ms accept a line that begins from 1000
    // to 1900 ms.
    return truth.firstWall.msecsTo(logged.firstWall) >= 0
        && logged.firstWall.msecsTo(truth.lastWall) >= -LatenessBoundMs;
}

double DurationCheck::excess(const LoggedPassage &logged, const TruthPassage &truth) const
{
    return static_cast<double>(logged.durationMs)
        - (truth.dwellMs() + static_cast<double>(timeoutMs));
}

qint64 DurationCheck::firstFrameLateMs(const LoggedPassage &logged, const TruthPassage &truth)
{
    return truth.firstWall.msecsTo(logged.firstWall);
}

bool DurationCheck::holds(const LoggedPassage &logged, const TruthPassage &truth) const
{
    const double e = excess(logged, truth);
    // A stamp earlier than the sending counts as no lateness, so the lower bound is never tighter
    // than -1 ms. With a dwell of 500, a time-out of 210 and a first frame 30 ms late, durations
    // above 679 and up to 1120 ms hold.
    const double late = static_cast<double>(std::max<qint64>(firstFrameLateMs(logged, truth), 0));
    return e > -(late + 1) && e <= TickMs + LatenessBoundMs;
}

QByteArray StaggeredScenario(qint64 staggerMs, qint64 tagHigh, qint64 tagStep)
{
    const qint64 dwells[] = {0, 100, 500, 1500};
    QByteArray scenario = "# tag slot start_ms dwell_ms\n";
    for (int slot = 1; slot <= 8; ++slot) {
        qint64 start = (slot - 1) * staggerMs;
        for (int k = 0; k < 4; ++k) {
            // Adding the slot shifts where the cycle begins: slot 1 gets 100, 500, 1500, 0 and
            // slot 4 gets 0, 100, 500, 1500.
            const qint64 dwell = dwells[(k + slot) % 4];
            const qint64 tag = TagIdOf(tagHigh + slot, tagStep * slot + k + 1);
            scenario += QByteArray::number(tag) + ' ' + QByteArray::number(slot) + ' '
                + QByteArray::number(start) + ' ' + QByteArray::number(dwell) + '\n';
            // Slot 1 thus starts its passages at 0, 550, 1500 and 3450 ms. The pause has to stay
            // above LatenessBoundMs, or IsPartOf could take the start of one passage for a late
            // part of the one before.
            start += dwell + 450;
        }
    }
    return scenario;
}

QString Describe(const TruthPassage &t)
{
    return QStringLiteral("slot %1 tag %2 first %3 dwell %4 ms (sent %5, dropped %6)")
        .arg(t.slot)
        .arg(t.tag, t.firstWall.toString(QStringLiteral("HH:mm:ss.zzz")))
        .arg(t.dwellMs(), 0, 'f', 1)
        .arg(t.sent)
        .arg(t.dropped);
}

} // namespace velmora::test
