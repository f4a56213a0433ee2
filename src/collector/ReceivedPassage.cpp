// SPDX-License-Identifier: Apache-2.0
#include "ReceivedPassage.h"

#include "broker/PassageMessage.h"
#include "core/FileText.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

namespace velmora {

namespace {

// The hourly file's name from the line's own date and time fields ("yyyy.mm.dd", "hh:nn:ss.zzz"),
// or nothing when the line is not a passage line. The fields are read as they stand, in no time
// zone: a station's wall time may be one that the collector's zone skips.
std::optional<QString> HourFileOf(const QString &line)
{
    const QStringList f = line.split(QLatin1Char('\t'));
    if (f.size() < 6)
        return std::nullopt;
    const QDate date = QDate::fromString(f[1], QStringLiteral("yyyy.MM.dd"));
    const QTime time = QTime::fromString(f[2], QStringLiteral("HH:mm:ss.zzz"));
    bool number = false, reader = false, duration = false;
    f[0].toLongLong(&number);
    f[3].toLongLong(&reader);
    f[4].toLongLong(&duration);
    if (!date.isValid() || !time.isValid() || !number || !reader || !duration)
        return std::nullopt;
    return date.toString(QStringLiteral("yyyyMMdd_")) + time.toString(QStringLiteral("HH"))
        + QStringLiteral("0000.txt");
}

// The line of a message without one (a station of before the line in the message), from its
// fields; the id then tells whether it is the line the station hashed.
std::optional<QByteArray> LineFromFields(const QJsonObject &o)
{
    const QDateTime time
        = QDateTime::fromString(o.value(QStringLiteral("time")).toString(), Qt::ISODateWithMs);
    const QJsonValue number = o.value(QStringLiteral("number"));
    const QJsonValue reader = o.value(QStringLiteral("reader"));
    const QJsonValue duration = o.value(QStringLiteral("duration_ms"));
    const QJsonValue tag = o.value(QStringLiteral("tag"));
    if (!time.isValid() || !number.isDouble() || !reader.isDouble() || !duration.isDouble()
        || !tag.isString())
        return std::nullopt;
    // The station's own wall time: the offset the message carries.
    QStringList f {
        QString::number(number.toInteger()),           time.toString(QStringLiteral("yyyy.MM.dd")),
        time.toString(QStringLiteral("HH:mm:ss.zzz")), QString::number(reader.toInteger()),
        QString::number(duration.toInteger()),         tag.toString()};
    for (const QJsonValue &name : o.value(QStringLiteral("names")).toArray())
        f << name.toString();
    return EncodeFileText(f.join(QLatin1Char('\t')));
}

std::optional<quint64> Positive(const QJsonValue &v)
{
    if (v.isUndefined())
        return 0;
    const double d = v.toDouble(-1);
    if (d < 1 || d > 9007199254740992.0 || d != double(quint64(d)))
        return std::nullopt;
    return quint64(d);
}

} // namespace

QString ReceivedPassage::TopicStation(const QByteArray &topic, const QByteArray &prefix)
{
    const QByteArray head = prefix + '/';
    const QByteArray tail = "/passages";
    if (!topic.startsWith(head) || !topic.endsWith(tail)
        || topic.size() <= head.size() + tail.size())
        return {};
    const QByteArray station = topic.mid(head.size(), topic.size() - head.size() - tail.size());
    if (station.contains('/'))
        return {};
    return QString::fromUtf8(station);
}

std::variant<ReceivedPassage, QString> ReceivedPassage::Read(const QString &station,
                                                             const QByteArray &payload)
{
    QJsonParseError error {};
    const QJsonDocument doc = QJsonDocument::fromJson(payload, &error);
    if (!doc.isObject())
        return QStringLiteral("not a JSON object");
    const QJsonObject o = doc.object();
    if (o.value(QStringLiteral("station")).toString() != station)
        return QStringLiteral("the message names another station");
    std::optional<QByteArray> bytes = MessageLineBytes(o);
    if (!bytes)
        bytes = LineFromFields(o);
    if (!bytes)
        return QStringLiteral("no passage line in the message");
    if (bytes->contains('\r') || bytes->contains('\n'))
        return QStringLiteral("the passage line holds a line break");
    const QString line = DecodeFileBytes(*bytes);
    const std::optional<QString> fileName = HourFileOf(line);
    if (!fileName)
        return QStringLiteral("the line is not a passage line");
    ReceivedPassage p;
    p.station = station;
    p.id = o.value(QStringLiteral("id")).toString().toUtf8();
    if (p.id != PassageId(station, line))
        return QStringLiteral("the id is not the one of its line");
    const auto seq = Positive(o.value(QStringLiteral("seq")));
    const auto firstWaiting = Positive(o.value(QStringLiteral("first_waiting")));
    if (!seq || !firstWaiting || *firstWaiting > *seq)
        return QStringLiteral("seq or first_waiting is not a number the station gives");
    p.seq = *seq;
    p.firstWaiting = *firstWaiting;
    p.line = *bytes;
    p.fileName = *fileName;
    return p;
}

} // namespace velmora
