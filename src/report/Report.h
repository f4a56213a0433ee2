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

// Reads the folder (a collector's: each station's, ReadStations), does every check and writes
// passages.csv, per_hour.csv, tags.csv, readers.csv, quality.csv and index.html into `outDir`
// (created when missing), each replaced whole, into `report` as well. Returns what went wrong
// (stations that cannot be joined, writing), or nothing. The files of the folder are only read.
[[nodiscard]] QString MakeReport(const ReportOptions &options, FolderSetup setup,
                                 const QString &outDir, const PageFacts &facts, Report &report);

} // namespace velmora::report
