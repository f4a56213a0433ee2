// SPDX-License-Identifier: Apache-2.0
// The CSV files of a small clean folder, byte for byte.
#include "report/CsvFiles.h"
#include "ReportFolder.h"

#include <QBuffer>
#include <gtest/gtest.h>
#include <map>
#include <thread>

using namespace velmora;
using namespace velmora::test;

namespace {

// The whole of passages.csv.
QByteArray PassagesOf(const report::CsvFiles &csv)
{
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    csv.writePassages(out);
    return out.data();
}

class CsvFilesOfACleanFolder : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Names: one from the tag list with a comma, quotes and a byte that is not UTF-8; one only
        // in the passage lines; one tag without a name. The tag list wins over the lines.
        dir.write(QStringLiteral("rfid_tags.txt"),
                  "; the station's tags\r\n0001-0000000042 = Anna \"the fast\", J\xf6rg\r\n"
                  "0001-0000000044=\r\n");
        dir.write(QStringLiteral("20210303_140000.txt"),
                  "1\t2021.03.03\t14:05:01.123\t1\t450\t0001-0000000042\tAnna\r\n"
                  "2\t2021.03.03\t14:06:00.000\t2\t300\t0001-0000000043\r\n"
                  "3\t2021.03.03\t14:07:00.000\t2\t350\t0001-0000000043\tBob\r\n"
                  "4\t2021.03.03\t14:07:30.500\t1\t1250\t0001-0000000042\tAnna\r\n");
        dir.write(QStringLiteral("20210303_150000.txt"),
                  "5\t2021.03.03\t14:59:59.900\t1\t600\t0001-0000000044\t\r\n"
                  "6\t2021.03.03\t15:10:00.000\t2\t220\t0001-0000000042\tAnna\r\n");
    }

    TempDir dir;
};

TEST_F(CsvFilesOfACleanFolder, HoldExactlyTheseRows)
{
    const report::Report r = ReportOf(dir.path());
    ASSERT_TRUE(r.recording.findings.empty()) << r.recording.findings[0].detail.toStdString();
    const report::CsvFiles csv(r.recording, r.setup);

    EXPECT_EQ(PassagesOf(csv).toStdString(),
              "time,reader,duration_ms,tag,name,number,file,line\r\n"
              "2021-03-03T14:05:01.123,1,450,0001-0000000042,Anna,1,20210303_140000.txt,1\r\n"
              "2021-03-03T14:06:00.000,2,300,0001-0000000043,Bob,2,20210303_140000.txt,2\r\n"
              "2021-03-03T14:07:00.000,2,350,0001-0000000043,Bob,3,20210303_140000.txt,3\r\n"
              "2021-03-03T14:07:30.500,1,1250,0001-0000000042,Anna,4,20210303_140000.txt,4\r\n"
              "2021-03-03T14:59:59.900,1,600,0001-0000000044,,5,20210303_150000.txt,1\r\n"
              "2021-03-03T15:10:00.000,2,220,0001-0000000042,Anna,6,20210303_150000.txt,2\r\n");
    // The line before the hour's end, written into the next hour's file by a late write,
    // counts in its own hour.
    EXPECT_EQ(csv.perHour(r.statistics).toStdString(),
              "hour,reader,passages,total_ms\r\n"
              "2021-03-03T14:00,1,3,2300\r\n"
              "2021-03-03T14:00,2,2,650\r\n"
              "2021-03-03T15:00,1,0,0\r\n"
              "2021-03-03T15:00,2,1,220\r\n");
    EXPECT_EQ(csv.tags(r.statistics).toStdString(),
              "tag,name,passages,total_ms,median_ms,first_seen,last_seen,readers\r\n"
              "0001-0000000042,\"Anna \"\"the fast\"\", J\xc3\xb6rg\",3,1920,450,"
              "2021-03-03T14:05:01.123,2021-03-03T15:10:00.000,1 2\r\n"
              "0001-0000000043,Bob,2,650,325,2021-03-03T14:06:00.000,2021-03-03T14:07:00.000,2\r\n"
              "0001-0000000044,,1,600,600,2021-03-03T14:59:59.900,2021-03-03T14:59:59.900,1\r\n");
    EXPECT_EQ(csv.readers(r.statistics).toStdString(),
              "reader,passages,total_ms,first_passage,last_passage,longest_silence_ms,"
              "silence_from,silence_to\r\n"
              "1,3,2300,2021-03-03T14:05:01.123,2021-03-03T14:59:59.900,3148150,"
              "2021-03-03T14:07:31.750,2021-03-03T14:59:59.900\r\n"
              "2,3,870,2021-03-03T14:06:00.000,2021-03-03T15:10:00.000,3779650,"
              "2021-03-03T14:07:00.350,2021-03-03T15:10:00.000\r\n");
    EXPECT_EQ(csv.quality().toStdString(), "severity,check,file,line,reader,from,to,detail\r\n");
}

TEST_F(CsvFilesOfACleanFolder, QualityHoldsEveryFindingWithItsPlace)
{
    dir.write(QStringLiteral("20210303_160000.txt"),
              "7\t2021.03.03\t16:00:01.000\t1\t450\t0001-0000000042\r\n"
              "not, a \"passage\"\r\n");
    const report::Report r = ReportOf(dir.path());
    const report::CsvFiles csv(r.recording, r.setup);
    EXPECT_EQ(csv.quality().toStdString(),
              "severity,check,file,line,reader,from,to,detail\r\n"
              "error,unparsable-line,20210303_160000.txt,2,,,,\"fewer than six tab-separated "
              "fields: \"\"not, a \"\"passage\"\"\"\"\"\r\n");
}

TEST_F(CsvFilesOfACleanFolder, AnEmptyNamesFieldIsTheLinesOwnWhateverTheTagsOtherLines)
{
    // Tag 45's first line carries an empty names field (the program writes one for a tag list
    // entry without a name), its second a name; tag 43's empty field follows a named line.
    dir.write(QStringLiteral("20210303_160000.txt"),
              "7\t2021.03.03\t16:00:01.000\t1\t450\t0001-0000000045\t\r\n"
              "8\t2021.03.03\t16:00:02.000\t1\t450\t0001-0000000045\tZed\r\n"
              "9\t2021.03.03\t16:00:03.000\t2\t450\t0001-0000000043\t\r\n");
    const report::Report r = ReportOf(dir.path());
    const report::CsvFiles csv(r.recording, r.setup);
    std::vector<std::pair<QByteArray, QByteArray>> names; // number, name
    for (const QList<QByteArray> &row : CsvRows(PassagesOf(csv))) {
        if (row[5].toInt() >= 7)
            names.emplace_back(row[5], row[4]);
    }
    const std::vector<std::pair<QByteArray, QByteArray>> expected {
        {"7", ""}, {"8", "Zed"}, {"9", ""}};
    EXPECT_EQ(names, expected);
}

// passages.csv in many pieces, formatted on two threads and written in order: the same bytes as
// on one thread. A long name makes the pieces short, so that the pieces outnumber their slots;
// two days make the day change inside a piece.
TEST(PassagesCsv, TwoThreadsWriteTheSameBytesAsOne)
{
    report::Recording r;
    r.tags = {"0001-0000000001", "0001-0000000002", "0001-0000000003"};
    r.names = {QByteArray(), "Anna", QByteArray(1000, 'x'), "Bob, \"B\""};
    report::LogFile file;
    file.name = *report::ParseLogFileName(QStringLiteral("20210303_230000.txt"));
    r.files.push_back(file);
    constexpr int Passages = 20'000;
    for (int i = 0; i < Passages; ++i) {
        report::Passage p;
        p.timeMs = 1'614'812'400'000 + qint64(i) * 450; // 2021-03-03 23:00, into the next day
        p.number = i + 1;
        p.durationMs = 211 + i % 5000;
        p.tag = i % 3;
        p.names = i % 4;
        p.line = i + 1;
        p.reader = quint8(1 + i % 8);
        r.passages.push_back(p);
    }
    const report::CsvFiles csv(r, report::FolderSetup());

    QBuffer one;
    one.open(QIODevice::WriteOnly);
    csv.writePassages(one);
    QBuffer two;
    two.open(QIODevice::WriteOnly);
    report::PassagesCsv passages(csv);
    std::thread helper([&] { passages.help(); });
    passages.write(two);
    helper.join();

    EXPECT_EQ(one.data().count("\r\n"), Passages + 1);
    EXPECT_TRUE(one.data().contains("2021-03-04T01:29:59.550,"));
    EXPECT_TRUE(one.data() == two.data());
}

// Medians and totals stay exact whatever the durations: one past 32 bits sends every tag's
// durations through 64 bits.
TEST_F(CsvFilesOfACleanFolder, DurationsPastThirtyTwoBitsKeepTheirExactMedian)
{
    dir.write(QStringLiteral("20210303_160000.txt"),
              "7\t2021.03.03\t16:00:01.000\t1\t4294967296\t0001-0000000046\r\n"
              "8\t2021.03.03\t16:00:02.000\t1\t5000000001\t0001-0000000046\r\n"
              "9\t2021.03.03\t16:00:03.000\t1\t4294967301\t0001-0000000046\r\n"
              "10\t2021.03.03\t16:00:04.000\t1\t4294967295\t0001-0000000047\r\n"
              "11\t2021.03.03\t16:00:05.000\t1\t4294967300\t0001-0000000047\r\n"
              "123456789012\t2021.03.03\t16:00:06.000\t1\t450\t0001-0000000047\r\n");
    const report::Report r = ReportOf(dir.path());
    const report::CsvFiles csv(r.recording, r.setup);
    std::map<QByteArray, std::pair<QByteArray, QByteArray>> byTag; // total, median
    for (const QList<QByteArray> &row : CsvRows(csv.tags(r.statistics)))
        byTag[row[0]] = {row[3], row[4]};
    EXPECT_EQ(byTag["0001-0000000046"],
              std::make_pair(QByteArray("13589934598"), QByteArray("4294967301")));
    EXPECT_EQ(byTag["0001-0000000047"],
              std::make_pair(QByteArray("8589935045"), QByteArray("4294967295")));
    // The tags below 32 bits too.
    EXPECT_EQ(byTag["0001-0000000043"].second, "325");

    const QByteArray rows = PassagesOf(csv);
    EXPECT_TRUE(rows.contains("T16:00:02.000,1,5000000001,0001-0000000046,,8,")) << rows.data();
    EXPECT_TRUE(rows.contains("T16:00:06.000,1,450,0001-0000000047,,123456789012,")) << rows.data();
}

// Times are written as the lines give them, on either side of 1970 and of a minute's turn.
TEST(PassagesCsvTimes, AreTheLinesOwnOnEitherSideOf1970)
{
    TempDir dir;
    dir.write(QStringLiteral("19691231_230000.txt"),
              "1\t1969.12.31\t23:58:59.999\t1\t450\t0001-0000000001\r\n"
              "2\t1969.12.31\t23:59:00.000\t1\t450\t0001-0000000001\r\n"
              "3\t1969.12.31\t23:59:59.999\t1\t450\t0001-0000000001\r\n"
              "4\t1970.01.01\t00:00:00.000\t1\t450\t0001-0000000001\r\n"
              "5\t1970.01.01\t00:01:00.001\t1\t450\t0001-0000000001\r\n");
    const report::Report r = ReportOf(dir.path());
    const report::CsvFiles csv(r.recording, r.setup);
    std::vector<QByteArray> times;
    for (const QList<QByteArray> &row : CsvRows(PassagesOf(csv)))
        times.push_back(row[0]);
    const std::vector<QByteArray> expected {"time",
                                            "1969-12-31T23:58:59.999",
                                            "1969-12-31T23:59:00.000",
                                            "1969-12-31T23:59:59.999",
                                            "1970-01-01T00:00:00.000",
                                            "1970-01-01T00:01:00.001"};
    EXPECT_EQ(times, expected);
}

} // namespace
