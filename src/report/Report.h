// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "Checks.h"
#include "Recording.h"
#include "ReportInput.h"
#include "ReportPage.h"
#include "Statistics.h"

#include <QString>

namespace velmora::report {

struct Report
{
    FolderSetup setup;
    Recording recording;
    Statistics statistics;
};

// Reads the folder and does every check. The files of the folder are only read.
[[nodiscard]] Report BuildReport(const ReportOptions &options, FolderSetup setup);

// Writes passages.csv, per_hour.csv, tags.csv, readers.csv, quality.csv and index.html into
// `outDir` (created when missing), each replaced whole. Returns what went wrong, or nothing.
[[nodiscard]] QString WriteReport(const Report &report, const QString &outDir,
                                  const PageFacts &facts);

// BuildReport and WriteReport at once, into `report`: passages.csv, the bulk of the output,
// needs only the merged passages and is written while the statistics, the checks, the other
// files and the page are made.
[[nodiscard]] QString BuildAndWriteReport(const ReportOptions &options, FolderSetup setup,
                                          const QString &outDir, const PageFacts &facts,
                                          Report &report);

} // namespace velmora::report
