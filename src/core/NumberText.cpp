// SPDX-License-Identifier: Apache-2.0
#include "NumberText.h"

#include <cmath>
#include <limits>

namespace velmora {

static_assert(std::numeric_limits<long double>::digits >= 64,
              "duration rounding needs a 64-bit significand (x87 extended precision)");

QString ZeroPad(qint32 number, qint32 width)
{
    if (width <= 0)
        return {};
    const QString text = QString(30, QLatin1Char('0')) + QString::number(number);
    if (width >= text.size())
        return text;
    return text.right(width);
}

QString FormatDuration(double x)
{
    const long double wholeValue = std::floor(static_cast<long double>(x));
    // x * 100 is exact in 64 bits of significand for any double, so this rounds the true value.
    const qint64 c = static_cast<qint64>(std::nearbyintl(static_cast<long double>(x) * 100.0L));
    qint64 whole = static_cast<qint64>(wholeValue);
    if (c >= 100 * (whole + 1))
        whole = c / 100; // 0.995 s and above rounds into the next second
    const auto w = static_cast<qint32>(static_cast<quint32>(whole)); // low 32 bits, as callers never exceed them
    const qint32 hours = w / 3600;
    const qint32 minutes = (w % 3600) / 60;
    const qint32 secs = w % 60;
    const auto frac = static_cast<qint32>(c % 60000);
    return ZeroPad(hours, 2) + QLatin1Char(':') + ZeroPad(minutes, 2) + QLatin1Char(':')
           + ZeroPad(secs, 2) + QLatin1Char('.') + ZeroPad(frac, 2);
}

double MillisecondsToSeconds(qint64 ms)
{
    return static_cast<double>(static_cast<long double>(ms) / 1000.0L);
}

} // namespace velmora
