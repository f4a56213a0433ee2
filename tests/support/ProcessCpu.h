// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <time.h>

namespace velmora::test {

// CPU time this process has used, in seconds: what a busy loop would give away.
inline double ProcessCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

} // namespace velmora::test
