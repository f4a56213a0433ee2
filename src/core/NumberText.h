// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QString>
#include <QtGlobal>

namespace velmora {

// Decimal text of exactly `width` characters: zeros in front, leading characters cut away
// (the minus sign counts as a character). Never more than 30 zeros; empty for width <= 0.
[[nodiscard]] QString ZeroPad(qint32 number, qint32 width);

// "hh:mm:ss.cc" from seconds. Hundredths are rounded half to even on the exact value of x * 100;
// a fraction of 0.995 s or more carries into the seconds. Hours are not wrapped or widened.
[[nodiscard]] QString FormatDuration(double seconds);

// Milliseconds as the seconds value the duration columns show: the quotient formed in extended
// precision, then rounded to double.
[[nodiscard]] double MillisecondsToSeconds(qint64 ms);

} // namespace velmora
