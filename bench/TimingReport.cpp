// SPDX-License-Identifier: Apache-2.0
// Compares the passages a timer recorded with the simulator's ground truth and prints how far
// the recorded durations are from the truth, and which passages were lost, split or made up.
//
// Usage: bench_timing_report --truth TRUTH.tsv [--timeout-ms 210] [--label TEXT]
//                            [--stalls STALLS] LOG...
//   LOG: hourly passage files (number, date, time of first frame, slot, duration, tag, ...).
//   STALLS: "start end" lines in ms on CLOCK_MONOTONIC, when the program was stopped; the
//   duration errors of passages near a stall are then shown apart from the others.
//
// A log line belongs to the truth passage of the same slot and tag whose frames span its
// first-frame time (a little slack either side for delivery). A truth passage with no line is
// lost, with two or more split; a line with no passage is extra. For a passage recorded once,
// the error is recorded duration - (last frame - first frame + time-out): the tick that notices
// the time-out comes 0..10 ms after it, so a perfect timer shows errors in (0, 10] ms.
#include "core/CivilTime.h"
#include "core/PassageLine.h"
#include "measure/TimingMatch.h"
#include "reader-sim/TruthReader.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

using velmora::measure::LogLine;
using velmora::measure::TruthPassage;

[[noreturn]] void Die(const QString &text)
{
    std::fprintf(stderr, "bench_timing_report: %s\n", qPrintable(text));
    std::exit(2);
}

QByteArray ReadAll(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        Die(QStringLiteral("cannot open %1: %2").arg(path, f.errorString()));
    return f.readAll();
}

std::vector<TruthPassage> ReadTruth(const QString &path, int *notSent)
{
    const velmora::sim::TruthFile truth = velmora::sim::ReadTruth(ReadAll(path));
    if (!truth.error.isEmpty())
        Die(QStringLiteral("%1: %2").arg(path, truth.error));
    std::vector<TruthPassage> out;
    for (const velmora::sim::TruthRow &row : truth.rows) {
        if (!row.anySent) {
            ++*notSent;
            continue;
        }
        TruthPassage p;
        p.slot = row.slot;
        p.tag = row.tag;
        p.firstMono = row.firstMonoMs;
        p.lastMono = row.lastMonoMs;
        p.firstWall = row.firstWall.toMSecsSinceEpoch();
        p.lastWall = row.lastWall.toMSecsSinceEpoch();
        p.sent = static_cast<int>(row.sent);
        p.dropped = static_cast<int>(row.dropped);
        out.push_back(p);
    }
    return out;
}

void ReadLog(const QString &path, std::vector<LogLine> *out)
{
    velmora::ForEachLine(ReadAll(path), [&](QByteArrayView row, int lineNo) {
        if (row.trimmed().isEmpty())
            return;
        const velmora::ParsedLine parsed = velmora::ParsePassageLine(row);
        const QString where = QStringLiteral("%1:%2").arg(path).arg(lineNo);
        if (!parsed.ok)
            Die(where + QStringLiteral(": ") + QLatin1String(parsed.reason));
        const velmora::PassageLine &p = parsed.passage;
        const velmora::CivilFields t = velmora::FieldsOf(p.timeMs);
        LogLine l;
        l.file = path;
        l.lineNo = lineNo;
        // The log's times are local, as the truth's.
        l.wall = QDateTime(QDate(t.year, t.month, t.day), QTime(t.hour, t.minute, t.second, t.ms))
                     .toMSecsSinceEpoch();
        l.slot = p.reader;
        l.durationMs = p.durationMs;
        l.tag = QString::fromLatin1(p.tag.toByteArray());
        out->push_back(l);
    });
}

struct Stall
{
    double start = 0;
    double end = 0;
};

std::vector<Stall> ReadStalls(const QString &path)
{
    std::vector<Stall> out;
    for (const QByteArray &row : ReadAll(path).split('\n')) {
        const QList<QByteArray> f = row.simplified().split(' ');
        if (f.size() == 2)
            out.push_back({f[0].toDouble(), f[1].toDouble()});
    }
    return out;
}

// Nearest-rank percentile of sorted values.
double Percentile(const std::vector<double> &sorted, double p)
{
    if (sorted.empty())
        return NAN;
    const auto rank = static_cast<std::size_t>(std::ceil(p / 100.0 * double(sorted.size())));
    return sorted[std::clamp<std::size_t>(rank, 1, sorted.size()) - 1];
}

void PrintDistribution(const char *name, std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    if (v.empty()) {
        std::printf("  %-26s (no passages)\n", name);
        return;
    }
    double sum = 0;
    for (double x : v)
        sum += x;
    std::printf("  %-26s min %7.2f  median %7.2f  mean %7.2f  p99 %7.2f  max %7.2f  ms\n", name,
                v.front(), Percentile(v, 50), sum / double(v.size()), Percentile(v, 99), v.back());
}

struct Options
{
    QString truthPath;
    QString label = QStringLiteral("timing");
    double timeoutMs = 210;
    QStringList logs;
    QString stallsPath;
};

Options ParseOptions(const QStringList &args)
{
    Options o;
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString &a = args[i];
        if (a == QLatin1String("--truth") && i + 1 < args.size())
            o.truthPath = args[++i];
        else if (a == QLatin1String("--timeout-ms") && i + 1 < args.size())
            o.timeoutMs = args[++i].toDouble();
        else if (a == QLatin1String("--label") && i + 1 < args.size())
            o.label = args[++i];
        else if (a == QLatin1String("--stalls") && i + 1 < args.size())
            o.stallsPath = args[++i];
        else if (a.startsWith(QLatin1String("--")))
            Die(QStringLiteral("unknown option %1").arg(a));
        else
            o.logs << a;
    }
    if (o.truthPath.isEmpty())
        Die(QStringLiteral("usage: bench_timing_report --truth TRUTH.tsv [--timeout-ms MS] "
                           "[--label TEXT] LOG..."));
    return o;
}

struct StallSpan
{
    double shortest = 0;
    double longest = 0;
};

StallSpan SpanOf(const std::vector<Stall> &stalls)
{
    StallSpan span {stalls.empty() ? 0 : 1e9, 0};
    for (const Stall &s : stalls) {
        span.longest = std::max(span.longest, s.end - s.start);
        span.shortest = std::min(span.shortest, s.end - s.start);
    }
    return span;
}

QString ClockText(qint64 wallMs)
{
    return QDateTime::fromMSecsSinceEpoch(wallMs).toString(QStringLiteral("HH:mm:ss.zzz"));
}

void PrintLost(const TruthPassage &p)
{
    std::printf("  lost:  slot %d tag %s first frame %s, %d frames\n", p.slot, qPrintable(p.tag),
                qPrintable(ClockText(p.firstWall)), p.sent);
}

void PrintSplit(const TruthPassage &p, const std::vector<LogLine> &log)
{
    std::printf("  split: slot %d tag %s dwell %.1f ms recorded as", p.slot, qPrintable(p.tag),
                p.lastMono - p.firstMono);
    for (std::size_t i : p.lines)
        std::printf(" %s +%lld ms", qPrintable(ClockText(log[i].wall)),
                    static_cast<long long>(log[i].durationMs));
    std::printf("\n");
}

// What the comparison found, over all passages.
struct Tally
{
    std::vector<double> errors;
    std::vector<double> awayErrors;
    std::vector<double> nearErrors;
    std::vector<double> startOffsets;
    int lost = 0;
    int split = 0;
    int extra = 0;
    int replaced = 0;
    long long framesSent = 0;
    long long framesDropped = 0;
    int within = 0;
};

// Each truth passage against its lines (lost and split ones printed), then the lines that
// belong to none (printed as extra).
Tally Judge(const std::vector<TruthPassage> &truth, const std::vector<LogLine> &log,
            double timeoutMs, const std::vector<Stall> &stalls)
{
    // A stall from just before the first frame to the tick that closes the passage touches it.
    const auto nearStall = [&](const TruthPassage &p) {
        return std::any_of(stalls.begin(), stalls.end(), [&](const Stall &s) {
            return s.end >= p.firstMono - 20 && s.start <= p.lastMono + timeoutMs + 50;
        });
    };
    const velmora::measure::Verdicts verdicts = velmora::measure::Judge(truth, log);
    Tally t;
    for (const TruthPassage &p : truth) {
        t.framesSent += p.sent;
        t.framesDropped += p.dropped;
    }
    for (std::size_t k : verdicts.lost)
        PrintLost(truth[k]);
    for (std::size_t k : verdicts.split)
        PrintSplit(truth[k], log);
    t.lost = static_cast<int>(verdicts.lost.size());
    t.split = static_cast<int>(verdicts.split.size());
    for (std::size_t k : verdicts.once) {
        const TruthPassage &p = truth[k];
        const LogLine &l = log[p.lines.front()];
        const double error = double(l.durationMs) - (p.lastMono - p.firstMono + timeoutMs);
        t.errors.push_back(error);
        (nearStall(p) ? t.nearErrors : t.awayErrors).push_back(error);
        t.startOffsets.push_back(double(l.wall - p.firstWall));
        if (error > -1.0 && error <= 11.0) // the log rounds to whole ms
            ++t.within;
    }
    for (std::size_t i : verdicts.extra) {
        const LogLine &l = log[i];
        std::printf("  extra: %s:%d slot %d tag %s %lld ms\n", qPrintable(l.file), l.lineNo, l.slot,
                    qPrintable(l.tag), static_cast<long long>(l.durationMs));
    }
    t.extra = static_cast<int>(verdicts.extra.size());
    t.replaced = static_cast<int>(verdicts.replaced.size());
    return t;
}

void PrintSummary(const Options &o, std::size_t truthCount, std::size_t logCount, int notSent,
                  const std::vector<Stall> &stalls, const Tally &t)
{
    std::printf("%s: %zu passages in the truth (%lld frames sent, %lld dropped by the "
                "simulator%s), %zu lines in the log\n",
                qPrintable(o.label), truthCount, t.framesSent, t.framesDropped,
                notSent ? qPrintable(QStringLiteral(", %1 passages never sent").arg(notSent)) : "",
                logCount);
    std::printf("  lost %d  split %d  extra %d  recorded once %zu\n", t.lost, t.split, t.extra,
                t.errors.size());
    if (t.replaced > 0)
        std::printf("  replaced by a tag within the time-out, and rightly not recorded: %d\n",
                    t.replaced);
    PrintDistribution("duration error", t.errors);
    if (!stalls.empty()) {
        const StallSpan span = SpanOf(stalls);
        PrintDistribution("  away from stalls", t.awayErrors);
        PrintDistribution("  near a stall", t.nearErrors);
        std::printf("  %zu stalls of the program, %.0f to %.0f ms; %zu passages away from them, "
                    "%zu near one\n",
                    stalls.size(), span.shortest, span.longest, t.awayErrors.size(),
                    t.nearErrors.size());
    }
    PrintDistribution("first-frame time offset", t.startOffsets);
    if (!t.errors.empty())
        std::printf("  duration error within one tick (0..10 ms, +1 for rounding): %d of %zu "
                    "(%.1f %%)\n",
                    t.within, t.errors.size(), 100.0 * t.within / double(t.errors.size()));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const Options options = ParseOptions(app.arguments());

    int notSent = 0;
    std::vector<TruthPassage> truth = ReadTruth(options.truthPath, &notSent);
    std::vector<LogLine> log;
    for (const QString &path : options.logs)
        ReadLog(path, &log);
    const std::vector<Stall> stalls
        = options.stallsPath.isEmpty() ? std::vector<Stall>() : ReadStalls(options.stallsPath);
    // A first frame handled after a stall is stamped that much later.
    const qint64 slackAfterMs
        = velmora::measure::SlackAfterMs + static_cast<qint64>(std::ceil(SpanOf(stalls).longest));
    velmora::measure::MarkReplaced(truth, options.timeoutMs);
    velmora::measure::MatchLines(truth, log, slackAfterMs);
    const Tally tally = Judge(truth, log, options.timeoutMs, stalls);
    PrintSummary(options, truth.size(), log.size(), notSent, stalls, tally);
    return 0;
}
