// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "ReportInput.h"

namespace velmora::report {

// Reads each station of a collector's folder as a folder of its own, with every check, and
// joins them: files named "station/file", a reader for each station's reader, named
// "station:reader", findings that name their station. Empty when they cannot be joined, with
// the reason in `problem`.
[[nodiscard]] Recording ReadStations(const ReportOptions &options, const FolderSetup &setup,
                                     QString *problem);

} // namespace velmora::report
