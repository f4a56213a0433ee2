// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "Recording.h"

#include <QTimeZone>

namespace velmora::report {

// The local hours that the end of summer time repeats in this time zone.
[[nodiscard]] RepeatedHour RepeatedHoursIn(const QTimeZone &zone);
// The local hours that the start of summer time skips in this time zone.
[[nodiscard]] RepeatedHour SkippedHoursIn(const QTimeZone &zone);

} // namespace velmora::report
