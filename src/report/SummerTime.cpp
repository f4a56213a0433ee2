// SPDX-License-Identifier: Apache-2.0
#include "SummerTime.h"

#include "CivilTime.h"

#include <QDateTime>

namespace velmora::report {

RepeatedHour RepeatedHoursIn(const QTimeZone &zone)
{
    if (!zone.isValid() || !zone.hasTransitions())
        return {};
    return [zone](qint64 hourMs) {
        // The civil time read as UTC is within a day of the instants it can stand for.
        const QDateTime around = QDateTime::fromMSecsSinceEpoch(hourMs, Qt::UTC);
        const auto transitions = zone.transitions(around.addDays(-1), around.addDays(1));
        for (const QTimeZone::OffsetData &t : transitions) {
            const qint64 at = t.atUtc.toMSecsSinceEpoch();
            const qint64 before = zone.offsetFromUtc(t.atUtc.addSecs(-1)) * qint64(1000);
            const qint64 after = t.offsetFromUtc * qint64(1000);
            // Clocks go back: local times from at+after up to at+before come twice.
            if (before > after && hourMs + MsPerHour > at + after && hourMs < at + before)
                return true;
        }
        return false;
    };
}

} // namespace velmora::report
