// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QByteArray>

namespace velmora {

// Local wall-clock times as the log files write them, without a time zone: milliseconds since
// 1970-01-01 00:00:00.000 of the same calendar. Sorting, differences and formatting need no
// time-zone rules, and a file of a million lines costs no QDateTime per line.
struct CivilFields
{
    int year = 1970;
    int month = 1;
    int day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int ms = 0;
};

constexpr qint64 MsPerHour = 3'600'000;
constexpr qint64 MsPerDay = 86'400'000;

[[nodiscard]] constexpr qint64 DaysFromCivil(int y, int m, int d)
{
    // Howard Hinnant's days_from_civil.
    y -= m <= 2 ? 1 : 0;
    // Unsigned where the values cannot be negative: divisions by constants become
    // multiplications, which matters at a million lines.
    const qint64 era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = unsigned(y - era * 400); // [0, 399]
    const unsigned doy = (153 * unsigned(m > 2 ? m - 3 : m + 9) + 2) / 5 + unsigned(d) - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy; // [0, 146096]
    return era * 146097 + qint64(doe) - 719468;
}

[[nodiscard]] constexpr bool ValidDate(int y, int m, int d)
{
    if (m < 1 || m > 12 || d < 1)
        return false;
    constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return d <= days[m - 1] + (m == 2 && leap ? 1 : 0);
}

[[nodiscard]] constexpr qint64 CivilMs(const CivilFields &f)
{
    return DaysFromCivil(f.year, f.month, f.day) * MsPerDay
        + ((f.hour * 60 + f.minute) * 60 + f.second) * qint64(1000) + f.ms;
}

[[nodiscard]] CivilFields FieldsOf(qint64 civilMs);

// The hour that holds the time, and the day.
[[nodiscard]] constexpr qint64 HourOf(qint64 civilMs)
{
    return (civilMs >= 0 ? civilMs : civilMs - MsPerHour + 1) / MsPerHour * MsPerHour;
}
[[nodiscard]] constexpr qint64 DayOf(qint64 civilMs)
{
    return (civilMs >= 0 ? civilMs : civilMs - MsPerDay + 1) / MsPerDay * MsPerDay;
}

// ISO 8601: 2021-03-03T14:05:01.123, 2021-03-03T14:00, 2021-03-03. Appended to `out`.
void AppendIsoMs(QByteArray &out, qint64 civilMs);
[[nodiscard]] QByteArray IsoMs(qint64 civilMs);
[[nodiscard]] QByteArray IsoHour(qint64 civilMs);
[[nodiscard]] QByteArray IsoDay(qint64 civilMs);

} // namespace velmora
