// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QByteArray>
#include <QString>
#include <chrono>
#include <optional>

namespace velmora {

// With keep_until_stored: the collector's mark for this station, read from its retained
// "stored" message, and when the passages that wait are due to be sent again. A passage the
// broker took may still be lost on the way (a queue that overflowed, a broker that restarted
// without its store, a collector killed before its sync), so what waits goes again when the mark
// has not moved for a while.
class StoredWatch
{
public:
    using Steady = std::chrono::steady_clock;

    StoredWatch(QString station, std::chrono::seconds resendAfter);

    // A message on the station's "stored" topic: {"station": ..., "seq": N}. Anything else, or
    // another station's, is ignored.
    void offer(const QByteArray &payload, Steady::time_point now);
    // The mark, once it has moved since the last call.
    [[nodiscard]] std::optional<quint64> takeMark();
    // True when passages wait and the mark has not moved for resendAfter; the wait starts again.
    [[nodiscard]] bool resendDue(bool waiting, Steady::time_point now);

private:
    QString m_station;
    std::chrono::seconds m_resendAfter;
    quint64 m_mark = 0;
    bool m_moved = false;
    std::optional<Steady::time_point> m_since; // the mark last moved, or the wait began
};

} // namespace velmora
