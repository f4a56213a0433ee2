// SPDX-License-Identifier: Apache-2.0
#include "DateTimeText.h"

namespace velmora {

namespace {
// Joins the fields of a QDateTime into texts of fixed width, each number zero-padded, so that
// texts of one format sort by time for years of up to four digits.
QString two(int v)
{
    return QString::number(v).rightJustified(2, QLatin1Char('0'));
}
} // namespace

QString FormatDate(const QDateTime &t)
{
    const QDate d = t.date();
    return QString::number(d.year()).rightJustified(4, QLatin1Char('0')) + QLatin1Char('.')
           + two(d.month()) + QLatin1Char('.') + two(d.day());
}

QString FormatTime(const QDateTime &t)
{
    const QTime tm = t.time();
    return two(tm.hour()) + QLatin1Char(':') + two(tm.minute()) + QLatin1Char(':')
           + two(tm.second());
}

QString FormatTimeMs(const QDateTime &t)
{
    // Without the padding 7 ms would print as ".7" and read as 700 ms.
    return FormatTime(t) + QLatin1Char('.')
           + QString::number(t.time().msec()).rightJustified(3, QLatin1Char('0'));
}

// 3 March 2021, 05:59 gives "20210303_05"; the minutes are dropped, so a whole hour shares one
// stem.
QString FormatHourStem(const QDateTime &t)
{
    const QDate d = t.date();
    return QString::number(d.year()).rightJustified(4, QLatin1Char('0')) + two(d.month())
           + two(d.day()) + QLatin1Char('_') + two(t.time().hour());
}

} // namespace velmora
