// SPDX-License-Identifier: Apache-2.0
#include "ReceivedPassage.h"

#include "broker/PassageMessage.h"
#include "core/CivilTime.h"
#include "core/FileText.h"
#include "core/PassageLine.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

namespace velmora {

namespace {

// The hourly file's name from the line's own date and hour, as the one parser of a passage line
// reads them, or nothing when the line is not a passage line. The fields are read as they stand,
// in no time zone: a station's wall time may be one that the collector's zone skips.
std::optional<QString> HourFileOf(const QByteArray &line)
{
    const ParsedLine parsed = ParsePassageLine(line);
    if (!parsed.ok)
        return std::nullopt;
    const CivilFields t = FieldsOf(parsed.passage.timeMs);
    return QString::asprintf("%04d%02d%02d_%02d0000.txt", t.year, t.month, t.day, t.hour);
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
    const std::optional<QString> fileName = HourFileOf(*bytes);
    if (!fileName)
        return QStringLiteral("the line is not a passage line");
    ReceivedPassage p;
    p.station = station;
    p.id = o.value(QStringLiteral("id")).toString().toUtf8();
    if (p.id != PassageId(station, DecodeFileBytes(*bytes)))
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
