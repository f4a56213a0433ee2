// SPDX-License-Identifier: Apache-2.0
#include "ReportFolder.h"

#include "report/LogFileName.h"

#include <QDateTime>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace velmora::test {

// Turns test rows into hourly log files on disk and runs the report over them. Rows pass through
// WriteFiles, which takes the files in the order SelectLogFiles gives and has LineOf format each
// row, and ReportOf then scans the folder and makes the report. At supplies civil times for the
// rows, and CsvRows takes the written CSV apart again for comparison.
qint64 At(const char *text)
{
    const QDateTime t = QDateTime::fromString(QString::fromLatin1(text),
                                              QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    const QDate d = t.date();
    const QTime c = t.time();
    return CivilMs({d.year(), d.month(), d.day(), c.hour(), c.minute(), c.second(), c.msec()});
}

QByteArray LineOf(const Row &row, qint64 number)
{
    const CivilFields f = FieldsOf(row.timeMs);
    QByteArray line = QByteArray::number(number) + '\t'
        + QStringLiteral("%1.%2.%3\t%4:%5:%6.%7")
              .arg(f.year, 4, 10, QLatin1Char('0'))
              .arg(f.month, 2, 10, QLatin1Char('0'))
              .arg(f.day, 2, 10, QLatin1Char('0'))
              .arg(f.hour, 2, 10, QLatin1Char('0'))
              .arg(f.minute, 2, 10, QLatin1Char('0'))
              .arg(f.second, 2, 10, QLatin1Char('0'))
              .arg(f.ms, 3, 10, QLatin1Char('0'))
              .toLatin1()
        + '\t' + QByteArray::number(row.reader) + '\t' + QByteArray::number(row.durationMs) + '\t'
        + row.tag;
    if (!row.names.isEmpty())
        line += '\t' + row.names;
    return line;
}

void WriteFiles(const TempDir &dir, const Files &files)
{
    QStringList names;
    for (const auto &[name, rows] : files)
        names << name;
    qint64 number = 0;
    // The running number carries on from one file to the next, so it follows the order of this
    // selection. A name that the selection leaves out is not written.
    for (const report::LogFileName &f : report::SelectLogFiles(names)) {
        QByteArray bytes;
        for (const Row &row : files.at(f.name)) {
            // A row's own number also moves the count: rows with 0, 0, 7, 0 get 1, 2, 7, 8.
            number = row.number ? row.number : number + 1;
            bytes += LineOf(row, number) + "\r\n";
        }
        dir.write(f.name, bytes);
    }
}

report::Report ReportOf(const QString &folder, report::RepeatedHour repeated,
                        report::RepeatedHour skipped)
{
    qputenv("XDG_CONFIG_HOME", folder.toLocal8Bit());
    report::ReportOptions options;
    options.folder = folder;
    options.repeatedHour = std::move(repeated);
    options.checks.skippedHour = std::move(skipped);
    // Written beside, as the program writes it: one way to a report.
    QTemporaryDir out;
    report::Report r;
    const QString error = report::MakeReport(options, report::ScanFolder(options), out.path(),
                                             report::PageFacts(), r);
    // EXPECT rather than ASSERT, because a fatal assertion returns without a value and this
    // function has one to return.
    EXPECT_EQ(error, QString());
    return r;
}

std::vector<QList<QByteArray>> CsvRows(const QByteArray &csv)
{
    std::vector<QList<QByteArray>> rows;
    for (const QByteArray &line : csv.split('\n')) {
        // The piece after the last newline is empty and is dropped here. A carriage return is cut
        // off so that it does not stick to the last field.
        if (!line.isEmpty())
            rows.push_back(line.chopped(line.endsWith('\r') ? 1 : 0).split(','));
    }
    return rows;
}

} // namespace velmora::test
