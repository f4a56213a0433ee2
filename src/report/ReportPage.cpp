// SPDX-License-Identifier: Apache-2.0
#include "ReportPage.h"

#include "CivilTime.h"
#include "LargeAllocator.h"
#include "ReportText.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace velmora::report {

namespace {

constexpr const char *Style = R"(
body { font-family: "DejaVu Sans", "Liberation Sans", Arial, sans-serif; color: #1a1a1a;
  background: #ffffff; margin: 1.5em; font-size: 14px; }
h1 { font-size: 1.6em; margin: 0 0 .3em 0; }
h2 { font-size: 1.25em; border-bottom: 1px solid #bbb; margin-top: 1.6em; }
h3 { font-size: 1.05em; margin: 1.2em 0 .3em 0; }
p.facts { color: #333; margin: .2em 0; }
table { border-collapse: collapse; margin: .5em 0; }
th, td { border: 1px solid #ccc; padding: 2px 6px; text-align: left; vertical-align: top; }
th { background: #eee; }
td.n { text-align: right; font-variant-numeric: tabular-nums; }
tr.error td.sev { color: #a00000; font-weight: bold; }
tr.warning td.sev { color: #8a5a00; font-weight: bold; }
tr.note td.sev { color: #345; }
.ok { color: #1d6b1d; font-weight: bold; }
.more { color: #555; font-style: italic; }
.reader { break-inside: avoid; }
.charts { display: flex; flex-wrap: wrap; gap: 1em 2em; align-items: flex-start; }
figure { margin: 0; }
figcaption { color: #444; font-size: .9em; }
svg { font-family: inherit; font-size: 10px; }
svg text { fill: #333; }
.key span { display: inline-block; margin-right: 1em; }
.key i { display: inline-block; width: .9em; height: .9em; margin-right: .3em; vertical-align: -1px; }
@media print { body { margin: 0; } section, .reader { break-inside: avoid; } }
)";

void esc(QByteArray &out, const QString &text)
{
    out.append(HtmlEscaped(text));
}

void num(QByteArray &out, qint64 v)
{
    AppendNumber(out, v);
}

// Coordinates with one decimal, enough for a screen and short in the file.
void coord(QByteArray &out, double v)
{
    const auto tenths = qint64(std::lround(v * 10));
    AppendNumber(out, tenths / 10);
    if (tenths % 10) {
        out.append('.');
        out.append(char('0' + std::abs(tenths % 10)));
    }
}

QString latin(const QByteArray &text)
{
    return QString::fromLatin1(text);
}

// A time as the page shows it, "2021-03-03 14:05:01.123", cut to its first `length` bytes
// ("2021-03-03 14:05"). Digits and separators: nothing to escape.
void shownTime(QByteArray &out, qint64 ms, qsizetype length = 23)
{
    const qsizetype at = out.size();
    AppendIsoMs(out, ms);
    out[at + 10] = ' ';
    out.truncate(at + length);
}

// An hour as the page shows it: "2021-03-03 14:00".
void shownHour(QByteArray &out, qint64 ms)
{
    shownTime(out, ms, 13);
    out.append(":00");
}

} // namespace

const char *ReportPage::ReaderColour(int reader)
{
    static constexpr const char *colours[9]
        = {"#888888", "#0072B2", "#D55E00", "#009E73", "#CC79A7",
           "#E69F00", "#56B4E9", "#7F3C8D", "#555555"};
    return colours[reader >= 1 && reader <= 8 ? reader : 0];
}

ReportPage::ReportPage(const Recording &r, const Statistics &s, const FolderSetup &setup,
                       const CsvFiles &csv)
    : m_r(r)
    , m_s(s)
    , m_setup(setup)
    , m_csv(csv)
{
}

QByteArray ReportPage::html(const PageFacts &facts) const
{
    QByteArray out;
    // The charts bin what they draw to keep the page under 5 MB: room for all of it at once,
    // of which only what is written is ever touched, in 2 MB pages rather than 4 kB ones.
    out.reserve(5 << 20);
    PreferLargePages(out.data(), size_t(out.capacity()));
    out.append("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\"/>\n"
               "<meta name=\"viewport\" content=\"width=device-width\"/>\n<title>Velmora report: ");
    esc(out, facts.folder);
    out.append("</title>\n<style>");
    out.append(Style);
    out.append("</style>\n</head>\n<body>\n");
    header(out, facts);
    findings(out);
    out.append("<section id=\"readers\">\n<h2>Readers</h2>\n<p>Heat map: passages in each hour "
               "of each day. Bars: passages per hour over the whole range. Histogram: durations "
               "of the passages, on a logarithmic scale.</p>\n");
    for (int n = 1; n <= 8; ++n) {
        if (!m_s.seen(n))
            continue;
        out.append("<div class=\"reader\" id=\"reader-");
        num(out, n);
        out.append("\">\n<h3><svg width=\"12\" height=\"12\"><rect width=\"12\" height=\"12\" "
                   "fill=\"");
        out.append(ReaderColour(n));
        out.append("\"/></svg> Reader ");
        num(out, n);
        out.append(": ");
        num(out, m_s.readers[size_t(n)].tally.passages);
        out.append(" passages</h3>\n<div class=\"charts\">\n");
        heatMap(out, n);
        hourBars(out, n);
        histogram(out, n);
        out.append("</div>\n</div>\n");
    }
    out.append("</section>\n");
    timeline(out);
    tables(out);
    out.append("<p class=\"facts\">Made by velmora-report ");
    esc(out, facts.version);
    out.append(" on ");
    esc(out, facts.generated);
    out.append(". The CSV files beside this page hold every passage and every finding.</p>\n"
               "</body>\n</html>\n");
    return out;
}

void ReportPage::header(QByteArray &out, const PageFacts &facts) const
{
    out.append("<h1>Velmora report</h1>\n<p class=\"facts\">Folder <b>");
    esc(out, facts.folder);
    out.append("</b>: ");
    int setAside = 0;
    for (const LogFile &f : m_r.files)
        setAside += f.name.setAside ? 1 : 0;
    num(out, qint64(m_r.files.size()));
    out.append(" hourly files (");
    num(out, setAside);
    out.append(" set aside), ");
    num(out, qint64(m_r.passages.size()));
    out.append(" passages of ");
    num(out, qint64(m_s.tags.size()));
    out.append(" tags");
    if (!m_r.passages.empty()) {
        out.append(", from ");
        shownTime(out, m_s.firstMs);
        out.append(" to ");
        shownTime(out, m_s.lastMs);
    }
    out.append(".</p>\n<p class=\"facts\">Time-out ");
    num(out, m_r.maxDelayMs);
    out.append(" ms (");
    esc(out,
        m_setup.settingsPath.isEmpty() ? QStringLiteral("no settings file found: the default")
                                       : QStringLiteral("from ") + m_setup.settingsPath);
    out.append("); tag names from ");
    esc(out,
        m_setup.tagListRead ? m_setup.tagListPath
                            : QStringLiteral("the passage lines only (%1: %2)")
                                  .arg(m_setup.tagListPath, m_setup.tagListProblem));
    out.append(".</p>\n");
}

void ReportPage::findings(QByteArray &out) const
{
    out.append("<section id=\"findings\">\n<h2>Findings</h2>\n");
    if (m_r.findings.empty()) {
        out.append(
            "<p class=\"ok\">No findings: every line was read and checked.</p>\n</section>\n");
        return;
    }
    // How many of each check, in the order they come.
    std::vector<std::pair<QByteArray, int>> counts;
    for (const Finding &f : m_r.findings) {
        if (counts.empty() || counts.back().first != f.check)
            counts.emplace_back(f.check, 0);
        ++counts.back().second;
    }
    out.append("<p>");
    for (size_t i = 0; i < counts.size(); ++i) {
        if (i)
            out.append(", ");
        num(out, counts[i].second);
        out.append(" <code>");
        out.append(counts[i].first);
        out.append("</code>");
    }
    out.append(".</p>\n<table id=\"findings-table\">\n<tr><th>severity</th><th>check</th>"
               "<th>file</th><th>line</th><th>reader</th><th>from</th><th>to</th>"
               "<th>detail</th></tr>\n");
    size_t group = 0;
    int ofCheck = 0;
    for (size_t i = 0; i < m_r.findings.size(); ++i) {
        const Finding &f = m_r.findings[i];
        if (f.check != counts[group].first) {
            ++group;
            ofCheck = 0;
        }
        if (ofCheck++ == FindingsPerCheck) {
            out.append("<tr><td colspan=\"8\" class=\"more\">and ");
            num(out, counts[group].second - FindingsPerCheck);
            out.append(" more of <code>");
            out.append(f.check);
            out.append("</code>: see quality.csv</td></tr>\n");
        }
        if (ofCheck > FindingsPerCheck)
            continue;
        const char *sev = SeverityName(f.severity);
        out.append("<tr class=\"");
        out.append(sev);
        out.append("\"><td class=\"sev\">");
        out.append(sev);
        out.append("</td><td><code>");
        out.append(f.check);
        out.append("</code></td><td>");
        esc(out, f.file);
        out.append("</td><td class=\"n\">");
        if (f.line)
            num(out, f.line);
        out.append("</td><td class=\"n\">");
        if (f.reader)
            num(out, f.reader);
        out.append("</td><td>");
        if (f.fromMs != Finding::NoTime)
            shownTime(out, f.fromMs);
        out.append("</td><td>");
        if (f.toMs != Finding::NoTime)
            shownTime(out, f.toMs);
        out.append("</td><td>");
        esc(out, f.detail);
        out.append("</td></tr>\n");
    }
    out.append("</table>\n</section>\n");
}

void ReportPage::heatMap(QByteArray &out, int reader) const
{
    if (m_s.hours.empty())
        return;
    qint64 firstDay = DayOf(m_s.hours.front().hourMs);
    const qint64 lastDay = DayOf(m_s.hours.back().hourMs);
    bool cut = false;
    if ((lastDay - firstDay) / MsPerDay + 1 > HeatMapDays) {
        firstDay = lastDay - (HeatMapDays - 1) * MsPerDay;
        cut = true;
    }
    const int days = int((lastDay - firstDay) / MsPerDay) + 1;
    std::map<qint64, qint64> counts; // hour -> passages
    qint64 most = 0;
    for (const HourRow &h : m_s.hours) {
        const qint64 c = h.readers[size_t(reader)].passages;
        if (h.hourMs >= firstDay && c > 0) {
            counts[h.hourMs] += c;
            most = std::max(most, counts[h.hourMs]);
        }
    }
    constexpr int Left = 70, Top = 16, W = 15, H = 13;
    const int width = Left + 24 * W + 4;
    const int height = Top + days * H + 4;
    out.append("<figure><svg class=\"heatmap\" data-reader=\"");
    num(out, reader);
    out.append("\" width=\"");
    num(out, width);
    out.append("\" height=\"");
    num(out, height);
    out.append("\" viewBox=\"0 0 ");
    num(out, width);
    out.append(' ');
    num(out, height);
    out.append("\" xmlns=\"http://www.w3.org/2000/svg\" role=\"img\">\n");
    for (int hour = 0; hour < 24; hour += 3) {
        out.append("<text x=\"");
        num(out, Left + hour * W + 1);
        out.append("\" y=\"11\">");
        num(out, hour);
        out.append("</text>");
    }
    out.append('\n');
    const QByteArray colour = ReaderColour(reader);
    for (int d = 0; d < days; ++d) {
        const qint64 day = firstDay + d * MsPerDay;
        out.append("<text x=\"0\" y=\"");
        num(out, Top + d * H + 10);
        out.append("\">");
        out.append(IsoDay(day));
        out.append("</text>\n");
        for (int hour = 0; hour < 24; ++hour) {
            const qint64 at = day + hour * MsPerHour;
            const auto it = counts.find(at);
            const qint64 c = it == counts.end() ? 0 : it->second;
            out.append("<rect x=\"");
            num(out, Left + hour * W);
            out.append("\" y=\"");
            num(out, Top + d * H);
            out.append("\" width=\"");
            num(out, W - 1);
            out.append("\" height=\"");
            num(out, H - 1);
            if (c == 0) {
                out.append("\" fill=\"#f2f2f2");
            } else {
                out.append("\" fill=\"");
                out.append(colour);
                out.append("\" fill-opacity=\"");
                coord(out, 0.15 + 0.85 * double(c) / double(most));
            }
            out.append("\" data-hour=\"");
            out.append(IsoHour(at));
            out.append("\" data-passages=\"");
            num(out, c);
            out.append("\"><title>");
            shownHour(out, at);
            out.append(", reader ");
            num(out, reader);
            out.append(": ");
            num(out, c);
            out.append(" passages</title></rect>");
        }
        out.append('\n');
    }
    out.append("</svg><figcaption>Passages by day and hour");
    if (cut)
        out.append(" (the last 92 days)");
    out.append("; darkest ");
    num(out, most);
    out.append("</figcaption></figure>\n");
}

void ReportPage::hourBars(QByteArray &out, int reader) const
{
    if (m_s.hours.empty())
        return;
    const qint64 first = m_s.hours.front().hourMs;
    const qint64 hours = (m_s.hours.back().hourMs - first) / MsPerHour + 1;
    const qint64 per = (hours + HourBars - 1) / HourBars; // hours a bar
    const qint64 bars = (hours + per - 1) / per;
    std::vector<qint64> counts(size_t(bars), 0);
    for (const HourRow &h : m_s.hours)
        counts[size_t((h.hourMs - first) / MsPerHour / per)] += h.readers[size_t(reader)].passages;
    const qint64 most = std::max<qint64>(1, *std::max_element(counts.begin(), counts.end()));
    // Bars of at most 18 px: a short recording is a few bars, not one wide block.
    const int PlotW = int(std::clamp<qint64>(bars * 18, 180, 720));
    constexpr int Left = 44, Top = 8, Plot = 90;
    const double w = double(PlotW) / double(bars);
    out.append("<figure><svg class=\"hourbars\" data-reader=\"");
    num(out, reader);
    out.append("\" width=\"");
    num(out, Left + PlotW + 8);
    out.append("\" height=\"");
    num(out, Top + Plot + 30);
    out.append("\" xmlns=\"http://www.w3.org/2000/svg\" role=\"img\">\n");
    out.append("<line x1=\"");
    num(out, Left);
    out.append("\" y1=\"");
    num(out, Top + Plot);
    out.append("\" x2=\"");
    num(out, Left + PlotW);
    out.append("\" y2=\"");
    num(out, Top + Plot);
    out.append("\" stroke=\"#999\"/><text x=\"0\" y=\"");
    num(out, Top + 8);
    out.append("\">");
    num(out, most);
    out.append("</text><text x=\"0\" y=\"");
    num(out, Top + Plot);
    out.append("\">0</text>\n<text x=\"");
    num(out, Left);
    out.append("\" y=\"");
    num(out, Top + Plot + 14);
    out.append("\">");
    shownHour(out, first);
    out.append("</text>");
    if (PlotW >= 300) {
        // The last hour, where there is room for it beside the first.
        out.append("<text x=\"");
        num(out, Left + PlotW);
        out.append("\" y=\"");
        num(out, Top + Plot + 14);
        out.append("\" text-anchor=\"end\">");
        shownHour(out, first + (bars * per - 1) * MsPerHour);
        out.append("</text>");
    }
    out.append('\n');
    const QByteArray colour = ReaderColour(reader);
    for (qint64 b = 0; b < bars; ++b) {
        const qint64 c = counts[size_t(b)];
        if (c == 0)
            continue;
        const double h = std::max(1.0, double(Plot) * double(c) / double(most));
        const qint64 from = first + b * per * MsPerHour;
        out.append("<rect x=\"");
        coord(out, Left + double(b) * w);
        out.append("\" y=\"");
        coord(out, Top + Plot - h);
        out.append("\" width=\"");
        coord(out, std::clamp(w - (w > 3 ? 1 : 0), 0.6, 18.0));
        out.append("\" height=\"");
        coord(out, h);
        out.append("\" fill=\"");
        out.append(colour);
        out.append("\" data-from=\"");
        out.append(IsoHour(from));
        out.append("\" data-hours=\"");
        num(out, per);
        out.append("\" data-passages=\"");
        num(out, c);
        out.append("\"><title>");
        shownHour(out, from);
        if (per > 1) {
            out.append(" and ");
            num(out, per - 1);
            out.append(" hours after");
        }
        out.append(": ");
        num(out, c);
        out.append(" passages</title></rect>");
    }
    out.append("\n</svg><figcaption>Passages per ");
    if (per > 1) {
        num(out, per);
        out.append(" hours");
    } else {
        out.append("hour");
    }
    out.append("</figcaption></figure>\n");
}

void ReportPage::histogram(QByteArray &out, int reader) const
{
    const auto &bins = m_s.readers[size_t(reader)].durations;
    // The bins that any reader uses, so that every histogram has the same scale.
    int lo = DurationBins, hi = -1;
    for (int n = 1; n <= 8; ++n) {
        for (int i = 0; i < DurationBins; ++i) {
            if (m_s.readers[size_t(n)].durations[size_t(i)]) {
                lo = std::min(lo, i);
                hi = std::max(hi, i);
            }
        }
    }
    if (hi < 0)
        return;
    const qint64 most = std::max<qint64>(1, *std::max_element(bins.begin(), bins.end()));
    constexpr int Left = 44, Top = 8, Plot = 90, BarW = 14;
    const int count = hi - lo + 1;
    out.append("<figure><svg class=\"histogram\" data-reader=\"");
    num(out, reader);
    out.append("\" width=\"");
    num(out, Left + count * BarW + 30);
    out.append("\" height=\"");
    num(out, Top + Plot + 30);
    out.append("\" xmlns=\"http://www.w3.org/2000/svg\" role=\"img\">\n<text x=\"0\" y=\"");
    num(out, Top + 8);
    out.append("\">");
    num(out, most);
    out.append("</text><text x=\"0\" y=\"");
    num(out, Top + Plot);
    out.append("\">0</text>\n");
    const QByteArray colour = ReaderColour(reader);
    const auto edge = [](int i) { return qint64(std::ceil(std::pow(10.0, double(i) / 5))); };
    for (int i = lo; i <= hi; ++i) {
        const int x = Left + (i - lo) * BarW;
        if (i % 5 == 0 || (i == lo && 5 - lo % 5 >= 3)) {
            // The lowest bin and each decade's start: 100 ms, 1 s, 10 s ...
            out.append("<text x=\"");
            num(out, x);
            out.append("\" y=\"");
            num(out, Top + Plot + 14);
            out.append("\">");
            esc(out, ShownDuration(edge(i)).replace(QStringLiteral(".0 s"), QStringLiteral(" s")));
            out.append("</text>");
        }
        const qint64 c = bins[size_t(i)];
        if (c == 0)
            continue;
        const double h = std::max(1.0, double(Plot) * double(c) / double(most));
        out.append("<rect x=\"");
        num(out, x);
        out.append("\" y=\"");
        coord(out, Top + Plot - h);
        out.append("\" width=\"");
        num(out, BarW - 1);
        out.append("\" height=\"");
        coord(out, h);
        out.append("\" fill=\"");
        out.append(colour);
        out.append("\" data-from-ms=\"");
        num(out, i == 0 ? 0 : edge(i));
        out.append("\" data-to-ms=\"");
        num(out, edge(i + 1));
        out.append("\" data-passages=\"");
        num(out, c);
        out.append("\"><title>");
        num(out, i == 0 ? 0 : edge(i));
        out.append(" to ");
        num(out, edge(i + 1) - 1);
        out.append(" ms: ");
        num(out, c);
        out.append(" passages</title></rect>");
    }
    out.append("\n<line x1=\"");
    num(out, Left);
    out.append("\" y1=\"");
    num(out, Top + Plot);
    out.append("\" x2=\"");
    num(out, Left + count * BarW);
    out.append("\" y2=\"");
    num(out, Top + Plot);
    out.append("\" stroke=\"#999\"/>\n</svg><figcaption>Durations (five bins a decade)"
               "</figcaption></figure>\n");
}

void ReportPage::timeline(QByteArray &out) const
{
    if (m_s.tags.empty())
        return;
    const int rows = std::min<int>(TimelineTags, int(m_s.tags.size()));
    std::vector<int> rowOf(m_r.tags.size(), -1);
    for (int i = 0; i < rows; ++i)
        rowOf[size_t(m_s.tags[size_t(i)].tag)] = i;
    const qint64 first = m_s.firstMs;
    const qint64 span = std::max<qint64>(1, m_s.lastMs - first + 1);
    // Per row and bin: passages of each reader.
    std::vector<std::array<qint32, 9>> cells(size_t(rows) * TimelineBins);
    for (const Passage &p : m_r.passages) {
        const int row = rowOf[size_t(p.tag)];
        if (row < 0)
            continue;
        const auto bin = size_t((p.timeMs - first) * TimelineBins / span);
        ++cells[size_t(row) * TimelineBins + bin][p.reader];
    }
    constexpr int Left = 230, Top = 8, RowH = 16, PlotW = 800;
    const double w = double(PlotW) / TimelineBins;
    out.append("<section id=\"timeline\">\n<h2>Timeline of the ");
    num(out, rows);
    out.append(" most frequent tags</h2>\n<p class=\"key\">");
    for (int n = 1; n <= 8; ++n) {
        if (!m_s.seen(n))
            continue;
        out.append("<span><i style=\"background:");
        out.append(ReaderColour(n));
        out.append("\"></i>reader ");
        num(out, n);
        out.append("</span>");
    }
    out.append("</p>\n<svg class=\"timeline\" width=\"");
    num(out, Left + PlotW + 10);
    out.append("\" height=\"");
    num(out, Top + rows * RowH + 24);
    out.append("\" xmlns=\"http://www.w3.org/2000/svg\" role=\"img\">\n");
    for (int row = 0; row < rows; ++row) {
        const TagStats &t = m_s.tags[size_t(row)];
        const int y = Top + row * RowH;
        QString label = latin(m_r.tags[size_t(t.tag)]);
        const QString name = QString::fromUtf8(m_csv.tagName(t.tag));
        if (!name.isEmpty())
            label
                += QStringLiteral(" ") + (name.size() > 14 ? name.left(13) + QChar(0x2026) : name);
        out.append("<text x=\"0\" y=\"");
        num(out, y + 11);
        out.append("\">");
        esc(out, label);
        out.append("</text><line x1=\"");
        num(out, Left);
        out.append("\" y1=\"");
        num(out, y + 7);
        out.append("\" x2=\"");
        num(out, Left + PlotW);
        out.append("\" y2=\"");
        num(out, y + 7);
        out.append("\" stroke=\"#e4e4e4\"/>\n");
        const QByteArray tag = m_r.tags[size_t(t.tag)];
        for (int b = 0; b < TimelineBins; ++b) {
            const auto &c = cells[size_t(row) * TimelineBins + size_t(b)];
            int top = 0;
            qint64 all = 0;
            for (int n = 1; n <= 8; ++n) {
                all += c[size_t(n)];
                if (c[size_t(n)] > c[size_t(top)])
                    top = n;
            }
            if (all == 0)
                continue;
            const qint64 from = first + span * b / TimelineBins;
            out.append("<rect x=\"");
            coord(out, Left + b * w);
            out.append("\" y=\"");
            num(out, y + 2);
            out.append("\" width=\"");
            coord(out, std::max(1.0, w));
            out.append("\" height=\"10\" fill=\"");
            out.append(ReaderColour(top));
            out.append("\" data-tag=\"");
            out.append(tag);
            out.append("\" data-reader=\"");
            num(out, top);
            out.append("\" data-passages=\"");
            num(out, all);
            out.append("\"><title>");
            out.append(tag);
            out.append(' ');
            shownTime(out, from, 16);
            out.append(": ");
            num(out, all);
            out.append(" passages, most at reader ");
            num(out, top);
            out.append("</title></rect>");
        }
        out.append('\n');
    }
    out.append("<text x=\"");
    num(out, Left);
    out.append("\" y=\"");
    num(out, Top + rows * RowH + 14);
    out.append("\">");
    shownTime(out, first, 16);
    out.append("</text><text x=\"");
    num(out, Left + PlotW);
    out.append("\" y=\"");
    num(out, Top + rows * RowH + 14);
    out.append("\" text-anchor=\"end\">");
    shownTime(out, m_s.lastMs, 16);
    out.append("</text>\n</svg>\n</section>\n");
}

void ReportPage::tables(QByteArray &out) const
{
    out.append("<section id=\"tables\">\n<h2>Readers</h2>\n<table id=\"readers-table\">\n"
               "<tr><th>reader</th><th>passages</th><th>total time</th><th>first passage</th>"
               "<th>last passage</th><th>longest silence</th></tr>\n");
    for (int n = 1; n <= 8; ++n) {
        if (!m_s.seen(n))
            continue;
        const ReaderStats &r = m_s.readers[size_t(n)];
        out.append("<tr><td class=\"n\">");
        num(out, n);
        out.append("</td><td class=\"n\">");
        num(out, r.tally.passages);
        out.append("</td><td class=\"n\">");
        esc(out, ShownDuration(r.tally.totalMs));
        out.append("</td><td>");
        shownTime(out, r.firstMs);
        out.append("</td><td>");
        shownTime(out, r.lastMs);
        out.append("</td><td>");
        if (r.longestSilenceMs > 0) {
            esc(out, ShownDuration(r.longestSilenceMs));
            out.append(" from ");
            shownTime(out, r.silenceFromMs);
        }
        out.append("</td></tr>\n");
    }
    out.append("</table>\n<h2>Tags</h2>\n<table id=\"tags-table\">\n<tr><th>tag</th><th>name</th>"
               "<th>passages</th><th>total time</th><th>median</th><th>first seen</th>"
               "<th>last seen</th><th>readers</th></tr>\n");
    int shown = 0;
    for (const TagStats &t : m_s.tags) {
        if (shown++ == TagRows) {
            out.append("<tr><td colspan=\"8\" class=\"more\">and ");
            num(out, qint64(m_s.tags.size()) - TagRows);
            out.append(" more tags: see tags.csv</td></tr>\n");
            break;
        }
        out.append("<tr><td>");
        out.append(m_r.tags[size_t(t.tag)]);
        out.append("</td><td>");
        esc(out, QString::fromUtf8(m_csv.tagName(t.tag)));
        out.append("</td><td class=\"n\">");
        num(out, t.tally.passages);
        out.append("</td><td class=\"n\">");
        esc(out, ShownDuration(t.tally.totalMs));
        out.append("</td><td class=\"n\">");
        esc(out, ShownDuration(qint64(t.medianMs)));
        out.append("</td><td>");
        shownTime(out, t.firstMs);
        out.append("</td><td>");
        shownTime(out, t.lastMs);
        out.append("</td><td>");
        out.append(ReaderList(t.readers));
        out.append("</td></tr>\n");
    }
    out.append("</table>\n</section>\n");
}

} // namespace velmora::report
