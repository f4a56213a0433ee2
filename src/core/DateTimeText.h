// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QDateTime>
#include <QString>

namespace velmora {

// The program's date and time texts. The time separator is ":" on this system.
[[nodiscard]] QString FormatDate(const QDateTime &t);         // yyyy.mm.dd
[[nodiscard]] QString FormatTimeMs(const QDateTime &t);       // hh:nn:ss.zzz
[[nodiscard]] QString FormatTime(const QDateTime &t);         // hh:nn:ss
[[nodiscard]] QString FormatHourStem(const QDateTime &t);     // yyyymmdd_hh

} // namespace velmora
