// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QByteArray>
#include <QString>
#include <variant>

namespace velmora {

// A passage message as the collector stores it.
struct ReceivedPassage
{
    QString station;
    QByteArray id;
    quint64 seq = 0; // 0: the station numbers none (an older station)
    quint64 firstWaiting = 0;
    QByteArray line; // as the station's hourly file holds it, without CR LF
    QString fileName; // yyyymmdd_hh0000.txt of the passage's own hour

    // The station of a passage topic "<prefix>/<station>/passages"; empty when the topic is not
    // one. The name is not checked here.
    [[nodiscard]] static QString TopicStation(const QByteArray &topic, const QByteArray &prefix);

    // The passage of a message the station sent, or why it cannot be stored: not JSON, another
    // station's, no passage line, or an id that is not its line's.
    [[nodiscard]] static std::variant<ReceivedPassage, QString> Read(const QString &station,
                                                                     const QByteArray &payload);
};

} // namespace velmora
