// SPDX-License-Identifier: Apache-2.0
// A collector's folder, one folder per station: one report over every station.
#include "ReportFolder.h"

#include <QDir>
#include <gtest/gtest.h>

using namespace velmora;
using namespace velmora::test;

namespace {

class CollectorFolder : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("north")));
        ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("south")));
        // North: a tag list of its own, a line that does not parse; its readers stop at 14:06 while
        // south's records on until 17:30, which is no silence at north, where no reader records on.
        dir.write(QStringLiteral("north/rfid_tags.txt"), "0001-0000000043=Bob\r\n");
        dir.write(QStringLiteral("north/20210303_140000.txt"),
                  "1\t2021.03.03\t14:05:00.000\t1\t450\t0001-0000000042\tAnna\r\n"
                  "2\t2021.03.03\t14:06:00.000\t2\t300\t0001-0000000043\r\n"
                  "not a passage\r\n");
        // South: the same passage as north's first (two stations, two passages), one not above
        // the time-out of 210 ms, and no file for 15:00 while the numbers leave out 3 and 4.
        dir.write(QStringLiteral("south/20210303_140000.txt"),
                  "1\t2021.03.03\t14:05:00.000\t1\t450\t0001-0000000042\tAnna\r\n"
                  "2\t2021.03.03\t14:10:00.000\t1\t200\t0001-0000000044\r\n");
        dir.write(QStringLiteral("south/20210303_160000.txt"),
                  "5\t2021.03.03\t16:05:00.000\t1\t700\t0001-0000000042\tAnna\r\n");
        dir.write(QStringLiteral("south/20210303_170000.txt"),
                  "6\t2021.03.03\t17:30:00.000\t1\t800\t0001-0000000045\r\n");
    }

    // The report written to out/, as the program writes it.
    void makeReport()
    {
        qputenv("XDG_CONFIG_HOME", dir.path().toLocal8Bit());
        report::ReportOptions options;
        options.folder = dir.path();
        ASSERT_EQ(report::MakeReport(options, report::ScanFolder(options),
                                     dir.path(QStringLiteral("out")), report::PageFacts(), r),
                  QString());
    }

    [[nodiscard]] std::string out(const char *name) const
    {
        return dir.read(QStringLiteral("out/") + QLatin1String(name)).toStdString();
    }

    TempDir dir;
    report::Report r;
};

TEST_F(CollectorFolder, PassagesOfEveryStationWithTheirStationAndReaderNames)
{
    makeReport();
    EXPECT_EQ(out("passages.csv"),
              "station,time,reader,duration_ms,tag,name,number,file,line\r\n"
              "north,2021-03-03T14:05:00.000,north:1,450,0001-0000000042,Anna,1,"
              "north/20210303_140000.txt,1\r\n"
              "south,2021-03-03T14:05:00.000,south:1,450,0001-0000000042,Anna,1,"
              "south/20210303_140000.txt,1\r\n"
              "north,2021-03-03T14:06:00.000,north:2,300,0001-0000000043,Bob,2,"
              "north/20210303_140000.txt,2\r\n"
              "south,2021-03-03T14:10:00.000,south:1,200,0001-0000000044,,2,"
              "south/20210303_140000.txt,2\r\n"
              "south,2021-03-03T16:05:00.000,south:1,700,0001-0000000042,Anna,5,"
              "south/20210303_160000.txt,1\r\n"
              "south,2021-03-03T17:30:00.000,south:1,800,0001-0000000045,,6,"
              "south/20210303_170000.txt,1\r\n");
    std::vector<QByteArray> readers;
    for (const auto &row : CsvRows(dir.read(QStringLiteral("out/readers.csv"))))
        readers.push_back(row[0] + ' ' + row[1]);
    EXPECT_EQ(readers,
              (std::vector<QByteArray> {"reader passages", "north:1 1", "north:2 1", "south:1 4"}));
    // One tag seen at both stations is one tag.
    const std::vector<QList<QByteArray>> tags = CsvRows(dir.read(QStringLiteral("out/tags.csv")));
    ASSERT_GE(tags.size(), 2u);
    EXPECT_EQ(tags[1][0], "0001-0000000042");
    EXPECT_EQ(tags[1][2], "3");
    EXPECT_EQ(tags[1][7], "north:1 south:1");
    const QByteArray page = dir.read(QStringLiteral("out/index.html"));
    for (const char *name : {"north:1", "north:2", "south:1"})
        EXPECT_TRUE(page.contains(QByteArray("<td class=\"n\">") + name + "</td>")) << name;
}

TEST_F(CollectorFolder, EachStationIsCheckedOnItsOwnAndItsFindingsNameIt)
{
    makeReport();
    // check|file|line|reader, and the station a finding of no one file names first.
    std::vector<std::string> found;
    for (const report::Finding &f : r.recording.findings) {
        QByteArray text = f.check + '|' + f.file.toUtf8() + '|' + QByteArray::number(f.line) + '|'
            + (f.reader ? r.recording.readerName(f.reader) : QByteArray());
        if (f.file.isEmpty())
            text += '|' + f.detail.section(QLatin1Char(':'), 0, 0).toUtf8();
        found.push_back(text.toStdString());
    }
    EXPECT_EQ(found,
              (std::vector<std::string> {
                  "duration-not-above-timeout|south/20210303_140000.txt|2|south:1",
                  "unparsable-line|north/20210303_140000.txt|3|",
                  "missing-hour||0||south",
              }));
    const std::string quality = out("quality.csv");
    EXPECT_NE(quality.find("\r\nerror,duration-not-above-timeout,south/20210303_140000.txt,2,"
                           "south:1,2021-03-03T14:10:00.000,,"),
              std::string::npos)
        << quality;
}

// A report has room for 15 readers: two full stations of 8 are one too many, and nothing is
// written then.
TEST(CollectorFolderReaders, FifteenFitSixteenAreRefused)
{
    for (const int second : {7, 8}) {
        TempDir dir;
        for (const auto &[station, readers] : {std::pair {"a", 8}, std::pair {"b", second}}) {
            ASSERT_TRUE(QDir(dir.path()).mkpath(QLatin1String(station)));
            QByteArray lines;
            for (int n = 1; n <= readers; ++n)
                lines += QByteArray::number(n) + "\t2021.03.03\t14:0" + QByteArray::number(n)
                    + ":00.000\t" + QByteArray::number(n) + "\t450\t0001-0000000042\r\n";
            dir.write(QLatin1String(station) + QStringLiteral("/20210303_140000.txt"), lines);
        }
        qputenv("XDG_CONFIG_HOME", dir.path().toLocal8Bit());
        report::ReportOptions options;
        options.folder = dir.path();
        report::Report r;
        const QString error
            = report::MakeReport(options, report::ScanFolder(options),
                                 dir.path(QStringLiteral("out")), report::PageFacts(), r);
        if (second == 7) {
            EXPECT_EQ(error, QString());
            EXPECT_EQ(r.recording.readerName(15), "b:7");
        } else {
            EXPECT_TRUE(error.contains(QStringLiteral("more than 15 readers")))
                << qPrintable(error);
            EXPECT_FALSE(dir.exists(QStringLiteral("out/passages.csv")));
        }
    }
}

// Hourly files of its own make a folder one station's, as it always was, whatever subfolders
// it holds.
TEST_F(CollectorFolder, AFolderWithHourlyFilesOfItsOwnIsOneStation)
{
    dir.write(QStringLiteral("20210303_140000.txt"),
              "1\t2021.03.03\t14:20:00.000\t3\t800\t0001-0000000050\r\n");
    makeReport();
    EXPECT_EQ(out("passages.csv"),
              "time,reader,duration_ms,tag,name,number,file,line\r\n"
              "2021-03-03T14:20:00.000,3,800,0001-0000000050,,1,20210303_140000.txt,1\r\n");
}

} // namespace
