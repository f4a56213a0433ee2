// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "Recording.h"
#include "Statistics.h"
#include "core/CivilTime.h"

namespace velmora::report {

struct CheckOptions
{
    // A reader that recorded nothing for longer than this while others did is reported: the
    // others recorded at least half of this after its silence began and before it ended.
    qint64 silenceMs = MsPerHour;
    // The local hours that the start of summer time skips: no file is missing for them.
    RepeatedHour skippedHour;
};

// The checks over the whole folder, after the merge: lines of a later hour in a file, set-aside
// files, hours without a file between recorded hours, readers silent while others recorded.
void CheckFolder(Recording &recording, const Statistics &statistics, const CheckOptions &options);

// Errors first, then warnings, then notes; the findings of one check together, in the order
// they were found (files in time order, lines in file order).
void SortFindings(Recording &recording);

} // namespace velmora::report
