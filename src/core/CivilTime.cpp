// SPDX-License-Identifier: Apache-2.0
#include "CivilTime.h"

namespace velmora {

// Splits civil milliseconds into calendar fields and writes them as ISO 8601 texts. Each text gets
// its fields from FieldsOf and its zero-padded date from AppendDate. Nothing is kept between
// calls.
CivilFields FieldsOf(qint64 civilMs)
{
    const qint64 day = DayOf(civilMs);
    // DayOf rounds down, so this is never negative: for -1 the day starts at -86400000 and
    // 86399999 ms remain, the last of 1969.
    qint64 msOfDay = civilMs - day;
    // Howard Hinnant's civil_from_days.
    const qint64 z = day / MsPerDay + 719468;
    // An era is 400 years, 146097 days; the shift by 146096 rounds negative days down.
    const qint64 era = (z >= 0 ? z : z - 146096) / 146097;
    const qint64 doe = z - era * 146097;
    const qint64 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const qint64 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months count from March, which puts the leap day last. For 1970-01-01 doy is 306 and mp 10,
    // giving day 1, month 1.
    const qint64 mp = (5 * doy + 2) / 153;
    CivilFields f;
    f.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    f.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    // January and February belong to the March-based year before, so they add 1: 369 + 1600 + 1 =
    // 1970.
    f.year = static_cast<int>(yoe + era * 400 + (f.month <= 2 ? 1 : 0));
    f.ms = static_cast<int>(msOfDay % 1000);
    msOfDay /= 1000;
    f.second = static_cast<int>(msOfDay % 60);
    msOfDay /= 60;
    f.minute = static_cast<int>(msOfDay % 60);
    f.hour = static_cast<int>(msOfDay / 60);
    return f;
}

namespace {

// Fills from the right: 7 in width 3 gives "007". Digits beyond the width are dropped.
void AppendDigits(QByteArray &out, int value, int width)
{
    char buf[12];
    for (int i = width - 1; i >= 0; --i) {
        buf[i] = char('0' + value % 10);
        value /= 10;
    }
    out.append(buf, width);
}

void AppendDate(QByteArray &out, const CivilFields &f)
{
    AppendDigits(out, f.year, 4);
    out.append('-');
    AppendDigits(out, f.month, 2);
    out.append('-');
    AppendDigits(out, f.day, 2);
}

} // namespace

void AppendIsoMs(QByteArray &out, qint64 civilMs)
{
    const CivilFields f = FieldsOf(civilMs);
    AppendDate(out, f);
    out.append('T');
    AppendDigits(out, f.hour, 2);
    out.append(':');
    AppendDigits(out, f.minute, 2);
    out.append(':');
    AppendDigits(out, f.second, 2);
    out.append('.');
    AppendDigits(out, f.ms, 3);
}

QByteArray IsoMs(qint64 civilMs)
{
    QByteArray out;
    AppendIsoMs(out, civilMs);
    return out;
}

QByteArray IsoHour(qint64 civilMs)
{
    const CivilFields f = FieldsOf(civilMs);
    QByteArray out;
    AppendDate(out, f);
    out.append('T');
    AppendDigits(out, f.hour, 2);
    out.append(":00");
    return out;
}

QByteArray IsoDay(qint64 civilMs)
{
    QByteArray out;
    AppendDate(out, FieldsOf(civilMs));
    return out;
}

} // namespace velmora
