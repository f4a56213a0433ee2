// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "report/Report.h"
#include "support/TempDir.h"

#include <QByteArray>
#include <QString>
#include <map>
#include <vector>

namespace velmora::test {

// A passage as a test writes it into an hourly file.
struct Row
{
    qint64 timeMs = 0; // core/CivilTime.h
    int reader = 1;
    qint64 durationMs = 450;
    QByteArray tag = "0001-0000000001";
    QByteArray names; // fields 7 and on, tabs between; empty: none
    qint64 number = 0; // 0: the next number, counted over the files in time order
};

// File name -> its lines.
using Files = std::map<QString, std::vector<Row>>;

// "2021-03-03 14:05:01.123" as a civil time.
[[nodiscard]] qint64 At(const char *text);

// The program's line for a row.
[[nodiscard]] QByteArray LineOf(const Row &row, qint64 number);

// Writes each file, numbering the rows that carry no number.
void WriteFiles(const TempDir &dir, const Files &files);

// The report of the folder, as velmora-report makes it (its files written to a folder of their
// own, removed again). Looks for no settings outside the folder.
[[nodiscard]] report::Report ReportOf(const QString &folder, report::RepeatedHour repeated = {},
                                      report::RepeatedHour skipped = {});

// The rows of a CSV text, split at commas (the tests' CSV holds no quoted comma unless asked).
[[nodiscard]] std::vector<QList<QByteArray>> CsvRows(const QByteArray &csv);

} // namespace velmora::test
