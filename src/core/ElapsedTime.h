// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QtGlobal>

namespace velmora {

// Whole milliseconds between two counter readings: (now - then) * 1000 in 64-bit integers,
// divided by the frequency with a 64-bit significand, rounded to nearest with halves to even.
// At 10 MHz the product stays in range for spans of about 29 years.
[[nodiscard]] qint64 ElapsedMs(qint64 now, qint64 then, qint64 frequency);

} // namespace velmora
