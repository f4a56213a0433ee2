// SPDX-License-Identifier: Apache-2.0
// The page: well-formed, self-contained, names escaped, and every chart mark carrying the value
// the CSV files hold.
#include "ReportFolder.h"

#include <QDir>
#include <QFile>
#include <QXmlStreamReader>
#include <gtest/gtest.h>
#include <map>

using namespace velmora;
using namespace velmora::test;

namespace {

// Makes one report of a generated three-day folder for each test and compares the HTML page with
// the CSV files written beside it. SetUp writes the log files, runs the report into out/, and
// keeps the page's bytes and the per-hour counts in the fixture. The tests then parse the page as
// XML or search its bytes, reading further CSV files from out/ as they need them. A file that
// cannot be opened reads as empty, which SetUp rules out for the page before a test body runs.
QByteArray ReadAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class ReportPageOfThreeDays : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Three readers over parts of three days, busier in some hours than in others.
        Files files;
        // Counts passages over all days and files, so readers, durations and tags keep cycling
        // instead of starting afresh in each file.
        int k = 0;
        for (int day = 1; day <= 3; ++day) {
            // The step is the day: day 1 has a file for each hour from 6 to 21, day 2 for every
            // second hour and day 3 for every third. The later days therefore have hours without
            // passages.
            for (int hour = 6; hour < 22; hour += day) {
                const QString name = QStringLiteral("202103%1_%2%3.txt")
                                         .arg(day, 2, 10, QLatin1Char('0'))
                                         .arg(hour, 2, 10, QLatin1Char('0'))
                                         .arg(QStringLiteral("0000"));
                // Between 1 and 9 passages: day 1 at 6 o'clock gives 1 + 43 % 9 = 8. With 9 of
                // them the last starts at minute 48, so the rows stay within their file's hour.
                const int count = 1 + (hour * 7 + day) % 9;
                for (int i = 0; i < count; ++i, ++k) {
                    Row row;
                    row.timeMs = CivilMs({2021, 3, day, hour, i * 6, 0, 0});
                    row.reader = 1 + k % 3;
                    // Spreads the durations over 211 to 20210 ms: k = 1 gives 8130 and k = 3 gives
                    // 3968.
                    row.durationMs = 211 + (k * 7919) % 20000;
                    // The last two digits run from 10 to 21, so the tag keeps its length. The
                    // first passage, k = 0, gets 0002-0000000010, the tag that is named below.
                    row.tag = "0002-00000000" + QByteArray::number(10 + k % 12);
                    files[name].push_back(row);
                }
            }
        }
        WriteFiles(dir, files);
        // The name holds the characters that matter in markup: angle brackets, an ampersand and
        // both kinds of quote. It is given to a tag that does occur, so that it reaches the page.
        dir.write(QStringLiteral("rfid_tags.txt"),
                  "0002-0000000010=<script>alert('x')</script> & \"Co\"\r\n");
        qputenv("XDG_CONFIG_HOME", dir.path().toLocal8Bit());
        report::ReportOptions options;
        options.folder = dir.path();
        report::PageFacts facts;
        // The folder shown on the page differs from the one scanned: the markup is added to the
        // shown text alone, and the scan still finds its files.
        facts.folder = dir.path() + QStringLiteral("/<b>");
        facts.version = QStringLiteral("test");
        report::Report r;
        // A fatal failure in SetUp keeps the test body from running, so no test goes on with a
        // missing report.
        ASSERT_EQ(report::MakeReport(options, report::ScanFolder(options),
                                     dir.path(QStringLiteral("out")), facts, r),
                  QString());
        page = ReadAll(dir.path(QStringLiteral("out/index.html")));
        ASSERT_FALSE(page.isEmpty());
        // Words convert to 0, so a heading line would become an entry with 0 passages, which the
        // heat map test lets pass without a cell.
        for (const auto &row : CsvRows(ReadAll(dir.path(QStringLiteral("out/per_hour.csv")))))
            perHour[{row[0], row[1].toInt()}] = row[2].toLongLong();
    }

    TempDir dir;
    QByteArray page;
    std::map<std::pair<QByteArray, int>, qint64> perHour; // (hour, reader) -> passages
};

TEST_F(ReportPageOfThreeDays, ParsesAsXmlAndEveryHeatMapCellIsItsPerHourValue)
{
    QXmlStreamReader xml(page);
    // The reader and the class are remembered from the enclosing svg element, since the marks
    // inside it are met later in the stream. A chart without a reader of its own sets 0 until a
    // mark names one.
    int reader = 0;
    QString svgClass;
    int cells = 0;
    std::map<int, qint64> barSums;
    std::map<std::pair<QByteArray, int>, int> seen;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        const QXmlStreamAttributes a = xml.attributes();
        // Nothing runs and nothing is fetched.
        EXPECT_NE(xml.name(), QLatin1String("script"));
        for (const QXmlStreamAttribute &attr : a) {
            if (attr.name() != QLatin1String("xmlns")) {
                EXPECT_FALSE(attr.value().contains(QLatin1String("://")))
                    << attr.value().toString().toStdString();
            }
        }
        if (xml.name() == QLatin1String("svg")) {
            svgClass = a.value(QLatin1String("class")).toString();
            reader = a.value(QLatin1String("data-reader")).toInt();
        }
        // A mark of a chart of all readers carries its own.
        if (a.hasAttribute(QLatin1String("data-reader")))
            reader = a.value(QLatin1String("data-reader")).toInt();
        // Marks with a value; a row's ground carries none.
        if (!a.hasAttribute(QLatin1String("data-passages")))
            continue;
        if (xml.name() == QLatin1String("rect") && svgClass == QLatin1String("heatmap")) {
            const QByteArray hour = a.value(QLatin1String("data-hour")).toLatin1();
            const qint64 value = a.value(QLatin1String("data-passages")).toLongLong();
            // Looked up with find, so that an hour absent from the CSV compares as 0 and does not
            // add an entry to perHour, which is walked again below.
            const auto it = perHour.find({hour, reader});
            EXPECT_EQ(value, it == perHour.end() ? 0 : it->second)
                << "reader " << reader << " " << hour.constData();
            ++seen[{hour, reader}];
            ++cells;
        } else if (xml.name() == QLatin1String("rect") && svgClass == QLatin1String("hourbars")) {
            barSums[reader] += a.value(QLatin1String("data-passages")).toLongLong();
        }
    }
    // The loop also ends at the first malformed spot, so this check is what tells a page read to
    // its end from one broken off. Without it the counts below would be taken from part of the
    // page.
    ASSERT_FALSE(xml.hasError()) << xml.errorString().toStdString() << " at line "
                                 << xml.lineNumber();
    // Every hour of a reader with passages once, and no other.
    int withPassages = 0;
    for (const auto &[key, count] : seen)
        EXPECT_EQ(count, 1);
    for (const auto &[key, passages] : perHour) {
        EXPECT_TRUE(passages == 0 || seen.count(key)) << key.first.constData();
        withPassages += passages > 0 ? 1 : 0;
    }
    // Each cell was seen once and each hour with passages has a cell, so equal totals leave no
    // room for a further cell, such as one showing 0.
    EXPECT_EQ(cells, withPassages);
    // The bars over the whole range add up to each reader's passages.
    for (const auto &row : CsvRows(ReadAll(dir.path(QStringLiteral("out/readers.csv"))))) {
        if (row[0] != "reader") {
            // A reader without bars sums to 0 here and fails if the CSV gives it passages.
            EXPECT_EQ(barSums[row[0].toInt()], row[1].toLongLong())
                << "reader " << row[0].constData();
        }
    }
}

TEST_F(ReportPageOfThreeDays, LeadsWithTotalsAndOverviewThenOneRowPerCheck)
{
    const qsizetype totals = page.indexOf("class=\"totals\"");
    const qsizetype overview = page.indexOf("id=\"overview\"");
    const qsizetype findings = page.indexOf("id=\"findings\"");
    const qsizetype readers = page.indexOf("id=\"readers\"");
    // A text that is not found has index -1. With the first index at 0 or more and each next one
    // larger, the chain also proves that the other three are present.
    ASSERT_GE(totals, 0);
    EXPECT_LT(totals, overview);
    EXPECT_LT(overview, findings);
    EXPECT_LT(findings, readers);

    std::map<QByteArray, qint64> inCsv;
    for (const auto &row : CsvRows(ReadAll(dir.path(QStringLiteral("out/quality.csv"))))) {
        if (row[0] != "severity")
            ++inCsv[row[1]];
    }
    // Guards the comparison below, which two empty maps would pass.
    ASSERT_FALSE(inCsv.empty());
    std::map<QByteArray, qint64> onPage;
    QXmlStreamReader xml(page);
    while (!xml.atEnd()) {
        if (xml.readNext() == QXmlStreamReader::StartElement
            && xml.name() == QLatin1String("details")) {
            const QByteArray check = xml.attributes().value(QLatin1String("data-check")).toLatin1();
            // Checked before the assignment, since a second element for the same check would
            // overwrite the first and go unnoticed in the map.
            EXPECT_EQ(onPage.count(check), 0u) << check.constData();
            onPage[check] = xml.attributes().value(QLatin1String("data-count")).toLongLong();
        }
    }
    // Comparing whole maps catches a check missing from the page, one too many on it, and a wrong
    // count.
    EXPECT_EQ(onPage, inCsv);
    // The totals count the findings by severity as quality.csv holds them.
    qint64 warnings = 0;
    for (const auto &row : CsvRows(ReadAll(dir.path(QStringLiteral("out/quality.csv")))))
        warnings += row[0] == "warning" ? 1 : 0;
    EXPECT_TRUE(page.contains(QByteArray::number(warnings) + " warnings")) << warnings;
}

TEST_F(ReportPageOfThreeDays, ShowsNamesAndFolderAsTextNeverAsMarkup)
{
    EXPECT_FALSE(page.contains("<script"));
    EXPECT_FALSE(page.contains("/<b>"));
    // The checks above would also pass if the name were left out altogether. This one shows that
    // it is there, with each special character in its escaped form.
    EXPECT_TRUE(
        page.contains("&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt; &amp; &quot;Co&quot;"));
    EXPECT_TRUE(page.contains("/&lt;b&gt;"));
}

} // namespace
