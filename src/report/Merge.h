// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "Recording.h"

namespace velmora::report {

// Puts the passages in time order (then reader, tag, file and line) and keeps a passage that
// two lines hold, in two files or in one, only once: the first in file order stays, and each
// other is a finding that names both places.
void MergePassages(Recording &recording);

} // namespace velmora::report
