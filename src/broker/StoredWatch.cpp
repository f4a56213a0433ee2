// SPDX-License-Identifier: Apache-2.0
#include "StoredWatch.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace velmora {

// Keeps the highest seq offered for one station and a single clock, m_since, that a higher mark,
// an empty queue and a due resend all restart or clear.
StoredWatch::StoredWatch(QString station, std::chrono::seconds resendAfter)
    : m_station(std::move(station))
    , m_resendAfter(resendAfter)
{
}

void StoredWatch::offer(const QByteArray &payload, Steady::time_point now)
{
    const QJsonObject o = QJsonDocument::fromJson(payload).object();
    const double seq = o.value(QStringLiteral("seq")).toDouble(-1);
    // The sign is tested before the cast, since a negative double has no quint64 value. A fraction
    // fails the last test: 7.5 becomes 7, which differs.
    if (o.value(QStringLiteral("station")).toString() != m_station || seq < 0
        || seq != double(quint64(seq)))
        return;
    if (quint64(seq) > m_mark) {
        m_mark = quint64(seq);
        m_moved = true;
        m_since = now;
    }
}

std::optional<quint64> StoredWatch::takeMark()
{
    if (!m_moved)
        return std::nullopt;
    m_moved = false;
    return m_mark;
}

bool StoredWatch::resendDue(bool waiting, Steady::time_point now)
{
    if (!waiting) {
        m_since.reset();
        return false;
    }
    if (!m_since) {
        m_since = now;
        return false;
    }
    if (now - *m_since < m_resendAfter)
        return false;
    m_since = now;
    return true;
}

} // namespace velmora
