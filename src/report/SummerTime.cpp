// SPDX-License-Identifier: Apache-2.0
#include "SummerTime.h"

#include "core/CivilTime.h"

#include <QDateTime>

namespace velmora::report {

namespace {

// Whether the local hour lies where the clocks changed in the given direction.
RepeatedHour changedHours(const QTimeZone &zone, bool back)
{
    if (!zone.isValid() || !zone.hasTransitions())
        return {};
    return [zone, back](qint64 hourMs) {
        // The civil time read as UTC is within a day of the instants it can stand for.
        const QDateTime around = QDateTime::fromMSecsSinceEpoch(hourMs, Qt::UTC);
        const auto transitions = zone.transitions(around.addDays(-1), around.addDays(1));
        for (const QTimeZone::OffsetData &t : transitions) {
            const qint64 at = t.atUtc.toMSecsSinceEpoch();
            const qint64 before = zone.offsetFromUtc(t.atUtc.addSecs(-1)) * qint64(1000);
            const qint64 after = t.offsetFromUtc * qint64(1000);
            // Back: local times from at+after up to at+before come twice. Forward: the whole
            // hour from at+before up to at+after never comes.
            if (back && before > after && hourMs + MsPerHour > at + after && hourMs < at + before)
                return true;
            if (!back && before < after && hourMs >= at + before
                && hourMs + MsPerHour <= at + after)
                return true;
        }
        return false;
    };
}

} // namespace

RepeatedHour RepeatedHoursIn(const QTimeZone &zone)
{
    return changedHours(zone, true);
}

RepeatedHour SkippedHoursIn(const QTimeZone &zone)
{
    return changedHours(zone, false);
}

} // namespace velmora::report
