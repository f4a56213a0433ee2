// SPDX-License-Identifier: Apache-2.0
#include "ReportPage.h"

#include "ReportText.h"
#include "Svg.h"
#include "core/CivilTime.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numeric>

namespace velmora::report {

namespace {

// Raw text that html() puts into the page's head as it stands, unescaped, so the page needs no
// style file beside it. The class and element names here have to match the ones the functions
// below write.
constexpr const char *Style = R"(
body { font-family: "DejaVu Sans", "Liberation Sans", Arial, sans-serif; color: #1a1a1a;
  background: #ffffff; margin: 1em 1.5em; font-size: 14px; }
h1 { font-size: 1.4em; margin: 0 0 .2em 0; }
h2 { font-size: 1.15em; border-bottom: 1px solid #bbb; margin: 1.2em 0 .4em 0; }
p.totals { font-size: 1.1em; margin: .2em 0; }
p.facts { color: #444; margin: .2em 0; font-size: .9em; }
table { border-collapse: collapse; margin: .4em 0; }
th, td { border: 1px solid #ccc; padding: 2px 6px; text-align: left; vertical-align: top; }
th { background: #eee; }
td.n { text-align: right; font-variant-numeric: tabular-nums; }
.error { color: #a00000; font-weight: bold; }
.warning { color: #8a5a00; font-weight: bold; }
.note { color: #345; }
.ok { color: #1d6b1d; font-weight: bold; }
.more { color: #555; font-style: italic; }
details { margin: .15em 0; }
summary { cursor: pointer; }
.charts { display: flex; flex-wrap: wrap; gap: .5em 1.5em; }
figure { margin: 0; }
figcaption { color: #444; font-size: .9em; }
svg { font-family: inherit; font-size: 10px; }
svg text { fill: #333; }
@media print { body { margin: 0; } section { break-inside: avoid; } details > * { display: block; } }
)";

// Where the charts over time put their marks: the hours of the range in columns, the same for
// every chart, so that readers and tags line up.
struct HourAxis
{
    // Pixels kept free to the left of the plot: the row labels are drawn there, from x = 0.
    static constexpr int Left = 150;
    // Pixels that all the columns share, however many there are. Each chart makes its svg Left +
    // Width + 10 = 1160 wide.
    static constexpr int Width = 1000;

    // Start of the first hour, in ms. Column 0 begins here.
    qint64 first = 0;
    qint64 per = 1; // hours a column
    // 0 when the statistics hold no hours. x() and w() divide by it, so each chart returns early
    // on 0.
    int columns = 0;

    // Left edge of a column in pixels. With 10 columns, column 3 is at 150 + 1000 * 3 / 10 = 450.
    [[nodiscard]] double x(qint64 column) const
    {
        return Left + double(Width) * double(column) / double(columns);
    }
    // At least one pixel, so that a column can still be seen when there are more than 1000 of
    // them.
    [[nodiscard]] double w() const { return std::max(1.0, double(Width) / double(columns)); }
    // The column that holds a time. With 3 hours a column, a time in the fifth hour of the range
    // is 4 hours on, and 4 / 3 gives column 1. Nothing is checked here and callers index arrays
    // with the result, so the time has to lie within the hours of the axis.
    [[nodiscard]] int column(qint64 ms) const
    {
        return int((HourOf(ms) - first) / MsPerHour / per);
    }
    // The way back from column(): the start of a column's first hour. With 3 hours a column,
    // column 2 starts 6 hours after `first`.
    [[nodiscard]] qint64 from(qint64 column) const { return first + column * per * MsPerHour; }
};

// Spans the range from the first to the last row of the hours, which therefore have to be in time
// order. Hours without a row in between still get their place, so a gap in the data is a gap in
// the chart.
HourAxis AxisOf(const Statistics &s)
{
    HourAxis a;
    if (s.hours.empty())
        return a;
    // The last hour counts too, hence the + 1: rows for 08:00 and 10:00 make 3 hours.
    a.first = s.hours.front().hourMs;
    const qint64 hours = (s.hours.back().hourMs - a.first) / MsPerHour + 1;
    // Rounded up, so the columns never number more than ReportPage::Columns: a range one hour
    // longer than that already puts 2 hours in each column.
    a.per = (hours + ReportPage::Columns - 1) / ReportPage::Columns;
    // Rounded up as well, for a last column that is only partly filled: 7 hours at 3 a column take
    // 3 columns, the last with a single hour of data.
    a.columns = int((hours + a.per - 1) / a.per);
    return a;
}

// Passages per column and reader.
std::vector<std::array<qint64, MaxReader + 1>> CountsOf(const Statistics &s, const HourAxis &a)
{
    // Starts with zeros. The inner index is the reader's number itself, so entry 0 belongs to no
    // reader and the charts skip it when they look for a maximum.
    std::vector<std::array<qint64, MaxReader + 1>> counts(size_t(a.columns));
    for (const HourRow &h : s.hours) {
        for (int n = 1; n <= MaxReader; ++n)
            counts[size_t(a.column(h.hourMs))][size_t(n)] += h.readers[size_t(n)].passages;
    }
    return counts;
}

// "2021-03-03 14:05:01.123", cut to its first `length` characters.
QString Shown(qint64 ms, int length = 23)
{
    // The useful cuts are 10 characters for the date, 13 to the hour, 16 to the minute and 23 for
    // all of it. Position 10 is the separator between date and time, replaced by a space.
    QByteArray t = IsoMs(ms);
    t[10] = ' ';
    return QString::fromLatin1(t.left(length));
}

// The minutes are cut off and not rounded: 14:05 and 14:59 both become "14:00".
QString ShownHour(qint64 ms)
{
    return Shown(ms, 13) + QStringLiteral(":00");
}

// A column of one hour is named by that hour alone, a wider one by its first hour and the number
// that follow: 3 hours from noon read "2021-03-03 12:00 and 2 hours after".
QString ColumnText(const HourAxis &a, qint64 column)
{
    const QString from = ShownHour(a.from(column));
    return a.per == 1 ? from : QStringLiteral("%1 and %2 hours after").arg(from).arg(a.per - 1);
}

// Times along the axis under `y`, at whole hours or days at least 70 px apart.
void TimeLabels(QByteArray &out, const HourAxis &a, int y)
{
    // The hours the columns cover, which can be more than the data has when the last column is
    // partly filled. Dividing the width by this number keeps the labels in line with
    // HourAxis::x().
    const qint64 hours = qint64(a.columns) * a.per;
    const double px = double(HourAxis::Width) / double(hours); // an hour's width
    // Moves on to the next step only while the current one is too narrow, so it stops at the first
    // that gives 70 px, or at the last in the list. For 168 hours an hour is 5.95 px: 6 hours give
    // 36 px, 12 give 71, so the step is 12.
    qint64 step = 1;
    for (const qint64 s : {2, 3, 6, 12, 24, 48, 96, 168, 336, 672, 1344, 2688, 8760}) {
        if (double(step) * px < 70)
            step = s;
    }
    for (qint64 h = 0; h < hours; ++h) {
        // The step is counted from time 0 and not from the start of the range, so that labels fall
        // on round times: a step of 6 gives 00:00, 06:00, 12:00 and 18:00 whatever hour the data
        // begins at.
        const qint64 at = a.first + h * MsPerHour;
        if (at / MsPerHour % step != 0)
            continue;
        // Placed by hour and not by column, so a label may stand inside a column of several hours.
        const double x = HourAxis::Left + px * double(h);
        Element(out, "line")
            .at("x1", x)
            .at("y1", y - 12)
            .at("x2", x)
            .at("y2", y - 9)
            .at("stroke", "#999");
        // Midnight shows the date and other hours the time alone, the part after the 11 characters
        // of date and space. With steps of a day or more only dates remain.
        Element(out, "text")
            .at("x", x)
            .at("y", y)
            .text(at == DayOf(at) ? Shown(at, 10) : ShownHour(at).mid(11));
    }
}

// One hour (or column of hours) of a reader in the overview, 16 px high from y.
void HeatCell(QByteArray &out, const HourAxis &a, int column, int y, int reader,
              const QString &name, qint64 passages, qint64 most)
{
    // The opacity begins at 0.15 so that a single passage is still visible, and reaches 1 at
    // `most`: half of `most` gives 0.575. `most` must not be 0. The exact count is in the data
    // attributes and the title, since it cannot be read from the shade.
    Element(out, "rect")
        .at("x", a.x(column))
        .at("y", y)
        .at("width", a.w())
        .at("height", 16)
        .at("fill", ReportPage::ReaderColour(reader))
        .at("fill-opacity", 0.15 + 0.85 * double(passages) / double(most))
        .data("reader", reader)
        .data("hour", IsoHour(a.from(column)))
        .data("hours", a.per)
        .data("passages", passages)
        .title(QStringLiteral("%1, reader %2: %3 passages")
                   .arg(ColumnText(a, column), name)
                   .arg(passages));
}

// The style class is the severity's name itself, so a severity that is renamed loses its colour
// until the rule in Style is renamed too.
const char *SeverityClass(Finding::Severity s)
{
    return SeverityName(s);
}

} // namespace

// The same reader has the same colour in every chart, which is what ties the charts together.
const char *ReportPage::ReaderColour(int reader)
{
    // Entry 0 is the grey for a number outside 1 to MaxReader. Within it the index runs from 1 to
    // 8 and starts over: reader 8 gives 7 % 8 + 1 = 8, reader 9 gives 8 % 8 + 1 = 1.
    static constexpr const char *colours[9]
        = {"#888888", "#0072B2", "#D55E00", "#009E73", "#CC79A7",
           "#E69F00", "#56B4E9", "#7F3C8D", "#555555"};
    // Readers past 8, of a collector's stations, take the colours again.
    return colours[reader >= 1 && reader <= MaxReader ? (reader - 1) % 8 + 1 : 0];
}

ReportPage::ReportPage(const Recording &r, const Statistics &s, const FolderSetup &setup,
                       const CsvFiles &csv)
    : m_r(r)
    , m_s(s)
    , m_setup(setup)
    , m_csv(csv)
{
}

// Each part appends to the one buffer, so the order of the calls is the order of the page. The
// findings and statistics have to be complete by now: MakeReport runs check() before it asks for
// the page.
QByteArray ReportPage::html(const PageFacts &facts) const
{
    QByteArray out;
    // Room for 1 MiB at once, so that the many small appends seldom move the text; a larger page
    // still grows.
    out.reserve(1 << 20);
    out.append("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\"/>\n"
               "<meta name=\"viewport\" content=\"width=device-width\"/>\n<title>Velmora report: ");
    // A folder's name may contain & or <, which would be read as markup here.
    out.append(HtmlEscaped(facts.folder));
    out.append("</title>\n<style>").append(Style).append("</style>\n</head>\n<body>\n");
    totals(out, facts);
    overview(out);
    findings(out);
    out.append("<section id=\"readers\">\n<h2>Readers</h2>\n");
    hourBars(out);
    out.append("<div class=\"charts\">\n");
    // Start values that any used bin replaces. If one reader uses bins 8 to 14 and another 10 to
    // 20, both are drawn from 8 to 20, so their bars stand under each other.
    int lo = DurationBins, hi = -1; // the bins any reader uses: one scale for all
    for (int n = 1; n <= MaxReader; ++n) {
        for (int i = 0; i < DurationBins; ++i) {
            if (m_s.readers[size_t(n)].durations[size_t(i)]) {
                lo = std::min(lo, i);
                hi = std::max(hi, i);
            }
        }
    }
    // If no duration was counted, `hi` is still -1 and there is no range of bins to draw.
    for (int n = 1; n <= MaxReader && hi >= 0; ++n)
        histogram(out, n, lo, hi);
    out.append("</div>\n");
    readerTable(out);
    out.append("</section>\n");
    timeline(out);
    tagTable(out);
    // Version and time of making come from the caller; the page asks no clock itself.
    out.append("<p class=\"facts\">Made by velmora-report ").append(HtmlEscaped(facts.version));
    out.append(" on ").append(HtmlEscaped(facts.generated));
    out.append(". The CSV files beside this page hold every passage and every finding.</p>\n"
               "</body>\n</html>\n");
    return out;
}

void ReportPage::totals(QByteArray &out, const PageFacts &facts) const
{
    int readers = 0, setAside = 0;
    for (int n = 1; n <= MaxReader; ++n)
        readers += m_s.seen(n) ? 1 : 0;
    for (const LogFile &f : m_r.files)
        setAside += f.name.setAside ? 1 : 0;
    // Indexed by the number of the severity. The text below takes 0 for errors, 1 for warnings and
    // 2 for notes, so the order of the enumeration matters, and a further severity needs a larger
    // array.
    std::array<int, 3> bySeverity {};
    for (const Finding &f : m_r.findings)
        ++bySeverity[size_t(f.severity)];
    // Stays empty without passages, as there is then no first and last time to show.
    QString range;
    if (!m_r.passages.empty())
        range = QStringLiteral(" from %1 to %2").arg(Shown(m_s.firstMs, 16), Shown(m_s.lastMs, 16));
    Element(out, "h1").text(QStringLiteral("Velmora report: ") + facts.folder);
    out.append('\n');
    Element(out, "p")
        .at("class", "totals")
        .text(QStringLiteral("%1 passages%2 · %3 readers · %4 tags · %5 hourly files (%6 set "
                             "aside) · %7 errors, %8 warnings, %9 notes")
                  .arg(qint64(m_r.passages.size()))
                  .arg(range)
                  .arg(readers)
                  .arg(qint64(m_s.tags.size()))
                  .arg(qint64(m_r.files.size()))
                  .arg(setAside)
                  .arg(bySeverity[0])
                  .arg(bySeverity[1])
                  .arg(bySeverity[2]));
    // Both texts go in by one arg call, which fills its markers in a single pass. With one call
    // after the other, a path that has "%3" in it would be taken for a marker.
    Element(out, "p")
        .at("class", "facts")
        .text(QStringLiteral("Time-out %1 ms (%2); tag names from %3.")
                  .arg(m_r.maxDelayMs)
                  .arg(m_setup.settingsPath.isEmpty()
                           ? QStringLiteral("no settings file found: the default")
                           : QStringLiteral("from ") + m_setup.settingsPath,
                       m_setup.tagListRead
                           ? m_setup.tagListPath
                           : QStringLiteral("the passage lines only (%1: %2)")
                                 .arg(m_setup.tagListPath, m_setup.tagListProblem)));
    out.append('\n');
}

void ReportPage::overview(QByteArray &out) const
{
    const HourAxis a = AxisOf(m_s);
    // Without hours the whole section is left out, heading text included.
    if (a.columns == 0)
        return;
    const auto counts = CountsOf(m_s, a);
    // One maximum for all readers, so that shades can be compared between rows. It starts at 1
    // because HeatCell divides by it.
    qint64 most = 1;
    for (const auto &c : counts)
        most = std::max(most, *std::max_element(c.begin() + 1, c.end()));
    constexpr int Row = 18;
    Element section(out, "section");
    section.at("id", "overview");
    Element(section.inside(), "p")
        .at("class", "facts")
        .text(
            QStringLiteral("Passages per %1 of each reader: the darker, the more; the darkest %2.")
                .arg(a.per == 1 ? QStringLiteral("hour") : QStringLiteral("%1 hours").arg(a.per))
                .arg(most));
    Element svg(out, "svg");
    svg.at("class", "heatmap").at("width", HourAxis::Left + HourAxis::Width + 10);
    // The height comes from the bits set in readersSeen, the rows from seen(): the two have to
    // agree, or rows would run past the edge. Three readers take 3 * 18 + 22 = 76 px, the last 22
    // for the time labels.
    svg.at("height", std::popcount(unsigned(m_s.readersSeen)) * Row + 22)
        .at("xmlns", "http://www.w3.org/2000/svg")
        .at("role", "img");
    // `row` advances only for readers that were seen, so readers without passages leave no empty
    // rows.
    for (int n = 1, row = 0; n <= MaxReader; ++n) {
        if (!m_s.seen(n))
            continue;
        const int y = row++ * Row;
        Element(svg.inside(), "text")
            .at("x", 0)
            .at("y", y + 12)
            .text(QStringLiteral("reader %1: %2")
                      .arg(readerName(n))
                      .arg(m_s.readers[size_t(n)].tally.passages));
        // A light strip over the whole width, drawn before the cells and so beneath them. Columns
        // without passages get no cell and show this strip.
        Element(out, "rect")
            .at("x", HourAxis::Left)
            .at("y", y)
            .at("width", HourAxis::Width)
            .at("height", Row - 2)
            .at("fill", "#f2f2f2");
        for (int c = 0; c < a.columns; ++c) {
            if (const qint64 v = counts[size_t(c)][size_t(n)])
                HeatCell(out, a, c, y, n, readerName(n), v, most);
        }
        out.append('\n');
    }
    TimeLabels(out, a, std::popcount(unsigned(m_s.readersSeen)) * Row + 14);
}

void ReportPage::findings(QByteArray &out) const
{
    out.append("<section id=\"findings\">\n<h2>Findings</h2>\n");
    // The loop below then has nothing to do, and this line is the section's only content.
    if (m_r.findings.empty()) {
        out.append("<p class=\"ok\">No findings: every line was read and checked.</p>\n");
    }
    // The findings of one check are together (SortFindings): one row each, its lines behind it.
    for (size_t i = 0, end = 0; i < m_r.findings.size(); i = end) {
        const Finding &f = m_r.findings[i];
        // Finds the end of the run with the same check. The finding at `i` matches itself, so
        // `end` moves by at least one and the outer loop cannot stand still. Checks A, A, B give
        // the runs 0 to 2 and 2 to 3, ends excluded. Unsorted findings would split a check over
        // several rows.
        for (end = i; end < m_r.findings.size() && m_r.findings[end].check == f.check;)
            ++end;
        Element details(out, "details");
        details.data("check", f.check).data("count", qint64(end - i));
        {
            // In a block of its own so that the summary is finished before the table is written.
            // Severity and text are those of the run's first finding.
            Element summary(details.inside(), "summary");
            Element(summary.inside(), "span")
                .at("class", SeverityClass(f.severity))
                .text(QString::fromLatin1(SeverityName(f.severity)));
            out.append(' ');
            Element(out, "code").text(QString::fromLatin1(f.check));
            const QString where = f.file.isEmpty() ? QString()
                : f.line ? QStringLiteral("%1 line %2: ").arg(f.file).arg(f.line)
                         : f.file + QStringLiteral(": ");
            // Appended to the buffer directly, so file names and details have to be escaped here.
            out.append(HtmlEscaped(
                QStringLiteral(" × %1, first: %2%3").arg(qint64(end - i)).arg(where, f.detail)));
        }
        findingRows(out, i, end);
        out.append('\n');
    }
    out.append("</section>\n");
}

void ReportPage::findingRows(QByteArray &out, size_t from, size_t to) const
{
    out.append("<table>\n<tr><th>file</th><th>line</th><th>reader</th><th>from</th><th>to</th>"
               "<th>detail</th></tr>\n");
    // Stops at the end of the run or after FindingsPerCheck rows, whichever comes first, to keep
    // the page small when one check finds thousands.
    for (size_t i = from; i < std::min(to, from + FindingsPerCheck); ++i) {
        const Finding &f = m_r.findings[i];
        Element tr(out, "tr");
        Element(tr.inside(), "td").text(f.file);
        Element(out, "td").at("class", "n").text(f.line ? QString::number(f.line) : QString());
        Element(out, "td").at("class", "n").text(f.reader ? readerName(f.reader) : QString());
        Element(out, "td").text(f.fromMs != Finding::NoTime ? Shown(f.fromMs) : QString());
        Element(out, "td").text(f.toMs != Finding::NoTime ? Shown(f.toMs) : QString());
        Element(out, "td").text(f.detail);
    }
    // The subtraction is unsigned and is made only when the run is longer than the limit. The cell
    // spans the six columns of the heading.
    if (to - from > FindingsPerCheck) {
        Element tr(out, "tr");
        Element(tr.inside(), "td")
            .at("colspan", 6)
            .at("class", "more")
            .text(QStringLiteral("and %1 more: see quality.csv")
                      .arg(qint64(to - from - FindingsPerCheck)));
    }
    out.append("</table>");
}

void ReportPage::hourBars(QByteArray &out) const
{
    const HourAxis a = AxisOf(m_s);
    if (a.columns == 0)
        return;
    const auto counts = CountsOf(m_s, a);
    constexpr int Strip = 50;
    const int readers = std::popcount(unsigned(m_s.readersSeen));
    Element(out, "p")
        .at("class", "facts")
        .text(
            QStringLiteral("Passages per %1, each reader on its own scale; below, the durations of "
                           "each reader's passages, all on one scale.")
                .arg(a.per == 1 ? QStringLiteral("hour") : QStringLiteral("%1 hours").arg(a.per)));
    Element svg(out, "svg");
    svg.at("class", "hourbars").at("width", HourAxis::Left + HourAxis::Width + 10);
    svg.at("height", readers * Strip + 22).at("xmlns", "http://www.w3.org/2000/svg");
    svg.at("role", "img").inside();
    for (int n = 1, row = 0; n <= MaxReader; ++n) {
        if (!m_s.seen(n))
            continue;
        // The line the bars stand on, 4 px above the lower edge of the strip: 46 for the first
        // reader, 96 for the second. The highest bar is 42 px, which leaves 4 px free above it.
        const int base = ++row * Strip - 4;
        // A maximum for each reader, unlike the overview, so that the pattern of a quiet reader
        // shows beside a busy one. The label's "top" gives the scale.
        qint64 most = 1;
        for (const auto &c : counts)
            most = std::max(most, c[size_t(n)]);
        Element(out, "text")
            .at("x", 0)
            .at("y", base - Strip / 2 + 8)
            .text(QStringLiteral("reader %1 (top %2)").arg(readerName(n)).arg(most));
        Element(out, "line")
            .at("x1", HourAxis::Left)
            .at("y1", base)
            .at("x2", HourAxis::Left + HourAxis::Width)
            .at("y2", base)
            .at("stroke", "#bbb");
        for (int c = 0; c < a.columns; ++c) {
            const qint64 v = counts[size_t(c)][size_t(n)];
            if (v == 0)
                continue;
            // At least one pixel: 5 passages against a top of 1000 would be 0.21 px high and
            // vanish.
            const double h = std::max(1.0, double(Strip - 8) * double(v) / double(most));
            // Columns wider than 3 px give up one for a gap between bars; narrower ones touch, as
            // a gap would take too much of them.
            Element(out, "rect")
                .at("x", a.x(c))
                .at("y", base - h)
                .at("width", std::max(0.6, a.w() - (a.w() > 3 ? 1 : 0)))
                .at("height", h)
                .at("fill", ReaderColour(n))
                .data("reader", n)
                .data("from", IsoHour(a.from(c)))
                .data("hours", a.per)
                .data("passages", v)
                .title(QStringLiteral("%1, reader %2: %3 passages")
                           .arg(ColumnText(a, c), readerName(n))
                           .arg(v));
        }
        out.append('\n');
    }
    TimeLabels(out, a, readers * Strip + 14);
}

void ReportPage::histogram(QByteArray &out, int reader, int lo, int hi) const
{
    if (!m_s.seen(reader))
        return;
    const auto &bins = m_s.readers[size_t(reader)].durations;
    // Heights are scaled to this reader's fullest bin; only the range of bins is shared with the
    // other readers.
    const qint64 most = std::max<qint64>(1, *std::max_element(bins.begin(), bins.end()));
    constexpr int Left = 8, Plot = 70, BarW = 10;
    // The first whole millisecond of a bin, five bins to each power of ten. edge(10) is 100 and
    // edge(11) is 158.49 rounded up to 159, so bin 10 covers 100 to 158 ms.
    const auto edge = [](int i) { return qint64(std::ceil(std::pow(10.0, double(i) / 5))); };
    out.append("<figure>");
    {
        // The block ends the drawing before the caption is written after it.
        Element svg(out, "svg");
        svg.at("class", "histogram").data("reader", reader);
        svg.at("width", Left + (hi - lo + 1) * BarW + 30).at("height", Plot + 24);
        svg.at("xmlns", "http://www.w3.org/2000/svg").at("role", "img").inside();
        for (int i = lo; i <= hi; ++i) {
            const int x = Left + (i - lo) * BarW;
            if (i % 5 == 0) // each decade's start: 100 ms, 1 s, 10 s ...
                Element(svg.inside(), "text")
                    .at("x", x)
                    .at("y", Plot + 14)
                    .text(ShownDuration(edge(i)).replace(QStringLiteral(".0 s"),
                                                         QStringLiteral(" s")));
            const qint64 c = bins[size_t(i)];
            // An empty bin keeps its place on the axis, and its label too, since that was written
            // above.
            if (c == 0)
                continue;
            const double h = std::max(1.0, double(Plot) * double(c) / double(most));
            // The first bin is named from 0 and not from edge(0), which is 1, so that its range
            // takes in a duration of 0 ms.
            const qint64 from = i == 0 ? 0 : edge(i);
            Element(out, "rect")
                .at("x", x)
                .at("y", Plot - h)
                .at("width", BarW - 1)
                .at("height", h)
                .at("fill", ReaderColour(reader))
                .data("from-ms", from)
                .data("to-ms", edge(i + 1))
                .data("passages", c)
                .title(QStringLiteral("%1 to %2 ms: %3 passages")
                           .arg(from)
                           .arg(edge(i + 1) - 1)
                           .arg(c));
        }
        Element(out, "line")
            .at("x1", Left)
            .at("y1", Plot)
            .at("x2", Left + (hi - lo + 1) * BarW)
            .at("y2", Plot)
            .at("stroke", "#999");
    }
    Element(out, "figcaption")
        .text(QStringLiteral("Reader %1: durations, five bins a decade; "
                             "top %2")
                  .arg(readerName(reader))
                  .arg(most));
    out.append("</figure>\n");
}

void ReportPage::timeline(QByteArray &out) const
{
    const HourAxis a = AxisOf(m_s);
    // Takes the first tags as they stand, so the heading below holds only while the statistics
    // list the most frequent first.
    const int rows = std::min<int>(TimelineTags, int(m_s.tags.size()));
    if (rows == 0 || a.columns == 0)
        return;
    // From a tag's index to its row, -1 for a tag that is not drawn. This way one pass over the
    // passages fills all rows, with no search for each passage.
    std::vector<int> rowOf(m_r.tags.size(), -1);
    for (int i = 0; i < rows; ++i)
        rowOf[size_t(m_s.tags[size_t(i)].tag)] = i;
    // Per row and column: passages of each reader.
    std::vector<std::array<qint32, MaxReader + 1>> cells(size_t(rows) * size_t(a.columns));
    for (const Passage &p : m_r.passages) {
        // The cells lie row after row in one array: with 24 columns, row 2 and column 5 are at 2 *
        // 24 + 5 = 53. The passage's time has to lie within the hours of the statistics.
        if (const int row = rowOf[size_t(p.tag)]; row >= 0)
            ++cells[size_t(row) * size_t(a.columns) + size_t(a.column(p.timeMs))][p.reader];
    }
    constexpr int Row = 16;
    Element section(out, "section");
    section.at("id", "timeline");
    Element(section.inside(), "h2")
        .text(
            QStringLiteral("The %1 most frequent tags: when, and at which reader most").arg(rows));
    Element svg(out, "svg");
    svg.at("class", "timeline").at("width", HourAxis::Left + HourAxis::Width + 10);
    svg.at("height", rows * Row + 22).at("xmlns", "http://www.w3.org/2000/svg").at("role", "img");
    for (int row = 0; row < rows; ++row) {
        const qint32 tag = m_s.tags[size_t(row)].tag;
        const QString name = QString::fromUtf8(m_csv.tagName(tag));
        QString label = QString::fromLatin1(m_r.tags[size_t(tag)]);
        // A longer name would run into the plot: of more than 8 characters the first 7 are kept
        // and an ellipsis added, so "Storeroom" becomes "Storero…".
        if (!name.isEmpty())
            label += QLatin1Char(' ') + (name.size() > 8 ? name.left(7) + QChar(0x2026) : name);
        Element(svg.inside(), "text").at("x", 0).at("y", row * Row + 11).text(label);
        for (int c = 0; c < a.columns; ++c) {
            const auto &n = cells[size_t(row) * size_t(a.columns) + size_t(c)];
            // The distance from the array's begin is the reader's number, although the search
            // starts at entry 1. If readers are level, the one with the lowest number gives the
            // colour.
            const int top = int(std::max_element(n.begin() + 1, n.end()) - n.begin());
            // Summed in 64 bits, as the start value sets the type of the sum. Where it is 0 the
            // reader found above means nothing, and the cell is skipped.
            const qint64 all = std::accumulate(n.begin(), n.end(), qint64(0));
            if (all == 0)
                continue;
            Element(out, "rect")
                .at("x", a.x(c))
                .at("y", row * Row + 2)
                .at("width", a.w())
                .at("height", 10)
                .at("fill", ReaderColour(top))
                .data("tag", m_r.tags[size_t(tag)])
                .data("reader", top)
                .data("passages", all)
                .title(QStringLiteral("%1 %2: %3 passages, most at reader %4")
                           .arg(QString::fromLatin1(m_r.tags[size_t(tag)]), ColumnText(a, c))
                           .arg(all)
                           .arg(readerName(top)));
        }
        out.append('\n');
    }
    TimeLabels(out, a, rows * Row + 14);
}

void ReportPage::readerTable(QByteArray &out) const
{
    out.append("<table id=\"readers-table\">\n<tr><th>reader</th><th>passages</th><th>total "
               "time</th><th>first passage</th><th>last passage</th><th>longest silence</th>"
               "</tr>\n");
    for (int n = 1; n <= MaxReader; ++n) {
        if (!m_s.seen(n))
            continue;
        const ReaderStats &r = m_s.readers[size_t(n)];
        Element tr(out, "tr");
        Element(tr.inside(), "td").at("class", "n").text(readerName(n));
        Element(out, "td").at("class", "n").text(QString::number(r.tally.passages));
        Element(out, "td").at("class", "n").text(ShownDuration(r.tally.totalMs));
        Element(out, "td").text(Shown(r.firstMs));
        Element(out, "td").text(Shown(r.lastMs));
        // A longest silence of 0 means there is none to report, and its start would say nothing;
        // the cell stays empty.
        Element(out, "td").text(r.longestSilenceMs > 0 ? QStringLiteral("%1 from %2")
                                                             .arg(ShownDuration(r.longestSilenceMs),
                                                                  Shown(r.silenceFromMs))
                                                       : QString());
    }
    out.append("</table>\n");
}

void ReportPage::tagTable(QByteArray &out) const
{
    out.append("<section id=\"tags\">\n<h2>Tags</h2>\n<table id=\"tags-table\">\n"
               "<tr><th>tag</th><th>name</th><th>passages</th><th>total time</th><th>median</th>"
               "<th>first seen</th><th>last seen</th><th>readers</th></tr>\n");
    // Shows the first TagRows tags in the order of the statistics; tags.csv is where the row after
    // the table sends the reader for the rest.
    for (size_t i = 0; i < std::min(m_s.tags.size(), size_t(TagRows)); ++i) {
        const TagStats &t = m_s.tags[i];
        Element tr(out, "tr");
        Element(tr.inside(), "td").text(QString::fromLatin1(m_r.tags[size_t(t.tag)]));
        Element(out, "td").text(QString::fromUtf8(m_csv.tagName(t.tag)));
        Element(out, "td").at("class", "n").text(QString::number(t.tally.passages));
        Element(out, "td").at("class", "n").text(ShownDuration(t.tally.totalMs));
        // The cast drops any fraction of a millisecond: a median of 150.5 is shown as 150.
        Element(out, "td").at("class", "n").text(ShownDuration(qint64(t.medianMs)));
        Element(out, "td").text(Shown(t.firstMs));
        Element(out, "td").text(Shown(t.lastMs));
        Element(out, "td").text(QString::fromLatin1(ReaderList(t.readers, m_r)));
    }
    if (m_s.tags.size() > size_t(TagRows)) {
        Element tr(out, "tr");
        // One cell across the eight columns of the heading, with the number of tags left out.
        Element(tr.inside(), "td")
            .at("colspan", 8)
            .at("class", "more")
            .text(QStringLiteral("and %1 more tags: see tags.csv")
                      .arg(qint64(m_s.tags.size()) - TagRows));
    }
    out.append("</table>\n</section>\n");
}

} // namespace velmora::report
