// SPDX-License-Identifier: Apache-2.0
// Folders with one fault each, and the findings the report gives for them: every fault is shown,
// and a clean folder shows none.
#include "ReportFolder.h"
#include "report/SummerTime.h"

#include <QFile>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <ostream>
#include <tuple>

using namespace velmora;
using namespace velmora::test;

namespace {

// CleanFolder fills these two files, and the cases use the same names both to damage rows and to
// state where a finding is expected.
const QString H14 = QStringLiteral("20210303_140000.txt");
const QString H15 = QStringLiteral("20210303_150000.txt");

// Two readers, each a passage every five minutes from 14:00 to 15:55, in the files of their
// hours; five tags, durations 450 to 850 ms.
Files CleanFolder()
{
    Files files;
    int k = 0;
    // `t` alone picks the file. Reader 2 runs 150 s behind reader 1, and the last step of an hour
    // is at :55, so its row at :57:30 still belongs to the same hour. That gives 12 steps of 2
    // rows, 24 lines per file and 48 in all.
    for (qint64 t = At("2021-03-03 14:00:00.000"); t < At("2021-03-03 16:00:00.000");
         t += 5 * 60'000) {
        const QString file = t < At("2021-03-03 15:00:00.000") ? H14 : H15;
        for (int reader = 1; reader <= 2; ++reader, ++k) {
            Row row;
            row.timeMs = t + (reader - 1) * 150'000;
            row.reader = reader;
            // `k` counts rows across both files, so neighbouring rows differ in duration and tag.
            // For k = 11, 407 % 400 gives 457 ms and tag digit 1. The range is 450 to 849 ms, well
            // above the time-outs of 210 and 300 ms that the cases use.
            row.durationMs = 450 + (k * 37) % 400;
            row.tag = "0001-000000000" + QByteArray::number(k % 5);
            files[file].push_back(row);
        }
    }
    return files;
}

// Every row of the file from this time on, moved by `deltaMs`.
void Shift(std::vector<Row> &rows, qint64 from, qint64 deltaMs)
{
    // Rows keep their place in the file and only their times change. That leaves a step in the
    // clock at the first moved row; sorting afterwards would remove it.
    for (Row &r : rows) {
        if (r.timeMs >= from)
            r.timeMs += deltaMs;
    }
}

// The parts of a finding that the table compares; its detail text is left out. An empty file, or a
// line or reader of 0, stands for a finding that names none. Lines count from 1.
struct Expect
{
    QByteArray check;
    QString file;
    int line = 0;
    int reader = 0;

    // Uses the same four fields as the equality below, so sorted lists of equal findings line up
    // one to one. A field added to one operator has to go into the other as well.
    bool operator<(const Expect &o) const
    {
        return std::tie(check, file, line, reader) < std::tie(o.check, o.file, o.line, o.reader);
    }
    bool operator==(const Expect &o) const
    {
        return std::tie(check, file, line, reader) == std::tie(o.check, o.file, o.line, o.reader);
    }
};

// GoogleTest finds this overload by argument-dependent lookup, so it must stay in the namespace of
// Expect. Without it a failed comparison would show raw bytes.
void PrintTo(const Expect &e, std::ostream *os)
{
    *os << e.check.constData() << " " << e.file.toStdString() << ":" << e.line << " reader "
        << e.reader;
}

// One row of the table: a change to the clean folder's rows, made before they are written, and the
// complete list of findings it must lead to.
struct FaultCase
{
    // Shown when a case fails, and also compared in the test body to set up the unreadable file,
    // so that one case cannot be renamed here alone.
    const char *name;
    // May be empty. The test checks before the call, as calling an empty std::function throws.
    std::function<void(Files &)> fault;
    QByteArray settings; // velmora.ini, when not empty
    const char *zone; // the time zone whose summer time the check knows, or nullptr
    std::vector<Expect> expected;
};

void PrintTo(const FaultCase &c, std::ostream *os)
{
    *os << c.name;
}

class FaultTable : public ::testing::TestWithParam<FaultCase>
{
};

// Builds the clean rows, applies the fault in memory, writes the folder, reads it back through the
// report and compares the findings. As the comparison is exact, a side effect of the fault on
// another check fails the case too.
TEST_P(FaultTable, GivesExactlyTheFindingOfItsFault)
{
    const FaultCase &c = GetParam();
    TempDir dir;
    Files files = CleanFolder();
    if (c.fault)
        c.fault(files);
    WriteFiles(dir, files);
    if (!c.settings.isEmpty())
        dir.write(QStringLiteral("velmora.ini"), c.settings);
    // This fault cannot be expressed as rows. A link to a target that does not exist is listed in
    // the folder under an hourly name, yet opening it fails for every user, root included.
    if (QByteArrayView(c.name) == "an hourly file that cannot be read") {
        ASSERT_TRUE(QFile::link(dir.path(QStringLiteral("nowhere")),
                                dir.path(QStringLiteral("20210303_160000.txt"))));
    }

    const report::Report r = ReportOf(
        dir.path(), c.zone ? report::RepeatedHoursIn(QTimeZone(c.zone)) : report::RepeatedHour());
    std::vector<Expect> found;
    QStringList details;
    for (const report::Finding &f : r.recording.findings) {
        found.push_back({f.check, f.file, f.line, f.reader});
        details << f.detail;
    }
    std::vector<Expect> expected = c.expected;
    // Sorting makes the order of findings irrelevant, while their number still counts: the same
    // finding given twice fails the case.
    std::sort(found.begin(), found.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(found, expected) << details.join(QLatin1Char('\n')).toStdString();

    // Nothing is dropped without a finding: every line that parses is a passage once, and the
    // others are each a finding.
    qint64 lines = 0;
    for (const report::LogFile &f : r.recording.files)
        lines += f.lines;
    // Only these two checks take a line out of the passages; a line in the wrong file, for
    // example, is still a passage. In the duplicate case 3 copied and 48 clean lines make 51, of
    // which 3 are refused and 48 kept.
    const auto refused = std::count_if(
        r.recording.findings.begin(), r.recording.findings.end(), [](const report::Finding &f) {
            return f.check == "unparsable-line" || f.check == "duplicate";
        });
    EXPECT_EQ(qint64(r.recording.passages.size()) + refused, lines);
}

INSTANTIATE_TEST_SUITE_P(
    Folders, FaultTable,
    ::testing::Values(FaultCase {"a clean folder", {}, {}, nullptr, {}},
                      FaultCase {"a line that does not parse",
                                 [](Files &f) {
                                     auto &rows = f[H14];
                                     rows.insert(rows.begin() + 4, Row {});
                                     rows[4].tag = "42";
                                 },
                                 {},
                                 nullptr,
                                 {{"unparsable-line", H14, 5}}},
                      FaultCase {"a line of the hour before its file's",
                                 [](Files &f) {
                                     Row early;
                                     early.timeMs = At("2021-03-03 14:40:00.000");
                                     f[H15].insert(f[H15].begin(), early);
                                 },
                                 {},
                                 nullptr,
                                 {{"wrong-file", H15, 1, 1}}},
                      FaultCase {"a duration equal to the default time-out",
                                 [](Files &f) { f[H14][6].durationMs = 210; },
                                 {},
                                 nullptr,
                                 {{"duration-not-above-timeout", H14, 7, 1}}},
                      FaultCase {"a duration under the time-out of the settings file",
                                 [](Files &f) { f[H15][3].durationMs = 250; },
                                 "[config]\r\nrfid_max_delay=0x12C\r\n",
                                 nullptr,
                                 {{"duration-not-above-timeout", H15, 4, 2}}},
                      FaultCase {"the same passages in a set-aside file and the hour's file",
                                 [](Files &f) {
                                     // The three rows are copied and stay in H14 too. The findings
                                     // fall on the hour's file, not on the set-aside one.
                                     auto &aside = f[QStringLiteral("20210303_140000_001.txt")];
                                     aside.assign(f[H14].begin(), f[H14].begin() + 3);
                                 },
                                 {},
                                 nullptr,
                                 {{"set-aside-file", "20210303_140000_001.txt"},
                                  {"duplicate", H14, 1, 1},
                                  {"duplicate", H14, 2, 2},
                                  {"duplicate", H14, 3, 1}}},
                      FaultCase {"a set-aside file",
                                 [](Files &f) {
                                     auto &aside = f[QStringLiteral("20210303_150000_002.txt")];
                                     // The rows are moved, not copied, so no duplicate is
                                     // expected. They must be copied out before the erase.
                                     aside.assign(f[H15].begin(), f[H15].begin() + 10);
                                     f[H15].erase(f[H15].begin(), f[H15].begin() + 10);
                                 },
                                 {},
                                 nullptr,
                                 {{"set-aside-file", "20210303_150000_002.txt"}}},
                      FaultCase {"an hour without a file between recorded hours",
                                 [](Files &f) {
                                     // Each row is taken by value, so H15 stays as it is and the
                                     // copies land at 17:00 to 17:57:30, leaving 16:00 without a
                                     // file. Both readers pause for 65 minutes, and still only the
                                     // missing hour is expected.
                                     for (Row r : f[H15]) {
                                         r.timeMs += 2 * 3'600'000;
                                         f[QStringLiteral("20210303_170000.txt")].push_back(r);
                                     }
                                 },
                                 {},
                                 nullptr,
                                 {{"missing-hour", ""}}},
                      FaultCase {"a reader silent for more than an hour while the other recorded",
                                 [](Files &f) {
                                     // The gap crosses the turn of the hour, so both files are
                                     // thinned. Reader 2 keeps 14:17:30 and 15:42:30 and is silent
                                     // for 85 minutes between them, while reader 1 goes on every
                                     // five minutes.
                                     for (const QString &file : {H14, H15}) {
                                         std::erase_if(f[file], [](const Row &r) {
                                             return r.reader == 2
                                                 && r.timeMs > At("2021-03-03 14:20:00.000")
                                                 && r.timeMs < At("2021-03-03 15:40:00.000");
                                         });
                                     }
                                 },
                                 {},
                                 nullptr,
                                 {{"silent-reader", "", 0, 2}}},
                      FaultCase {"the clock set back ten minutes within a file",
                                 [](Files &f) {
                                     Shift(f[H14], At("2021-03-03 14:30:00.000"), -15 * 60'000);
                                 },
                                 {},
                                 nullptr,
                                 {{"clock-back", H14, 13, 1}}},
                      FaultCase {"the clock jumping forward within a file",
                                 [](Files &f) {
                                     Row late;
                                     late.timeMs = At("2021-03-03 16:30:00.000");
                                     f[H14].push_back(late);
                                 },
                                 {},
                                 nullptr,
                                 {{"clock-jump", H14, 25, 1}}},
                      FaultCase {"passage numbers starting again",
                                 [](Files &f) { f[H15][0].number = 1; },
                                 {},
                                 nullptr,
                                 {{"numbering-restart", H15, 1}}},
                      FaultCase {"an hourly file that cannot be read",
                                 {},
                                 {},
                                 nullptr,
                                 {{"unreadable-file", "20210303_160000.txt"}}}));

// The end of summer time repeats an hour: the program writes both into one file, and the clock
// in it goes back by an hour. Known as such where the zone repeats that hour, a fault elsewhere.
Files RepeatedHourFile(const QString &name, int day, int month)
{
    Files files;
    const qint64 start = CivilMs({2021, month, day, 2, 0, 0, 0});
    int k = 0;
    for (int pass = 0; pass < 2; ++pass) {
        // Each pass writes six rows, 02:00 to 02:50. Row 7 is then 02:00:01 after 02:50:00, the
        // one step back in the file. `k` runs on through both passes, so the durations, 450 to 461
        // ms, never repeat either.
        for (qint64 t = start; t < start + 3'600'000; t += 10 * 60'000, ++k) {
            Row row;
            row.timeMs = t + pass * 1000; // the second hour's passages are other passages
            row.durationMs = 450 + k;
            files[name].push_back(row);
        }
    }
    return files;
}

// Runs the same twelve rows on two dates with the same zone, so the date alone decides the check.
// Berlin's clocks went from 03:00 back to 02:00 on 31 October 2021; on 3 March no hour was
// repeated.
TEST(SummerTime, TheRepeatedHourIsANoteWhereTheZoneRepeatsItAndTheClockGoingBackElsewhere)
{
    const QTimeZone berlin("Europe/Berlin");
    // On a system without data for this zone the object is invalid, and the test stops here rather
    // than at a puzzling finding.
    ASSERT_TRUE(berlin.isValid());
    struct Case
    {
        QString file;
        int day, month;
        QByteArray check;
    };
    for (const Case &c : {Case {"20211031_020000.txt", 31, 10, "summer-time-repeat"},
                          Case {"20210303_020000.txt", 3, 3, "clock-back"}}) {
        TempDir dir;
        WriteFiles(dir, RepeatedHourFile(c.file, c.day, c.month));
        const report::Report r = ReportOf(dir.path(), report::RepeatedHoursIn(berlin));
        // Has to be an ASSERT, as the next lines index the first finding.
        ASSERT_EQ(r.recording.findings.size(), 1u) << c.file.toStdString();
        EXPECT_EQ(r.recording.findings[0].check, c.check);
        EXPECT_EQ(r.recording.findings[0].line, 7);
        // Both hours' passages are kept.
        EXPECT_EQ(r.recording.passages.size(), 12u);
    }
}

} // namespace
