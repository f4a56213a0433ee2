// SPDX-License-Identifier: Apache-2.0
#include "PassageMessage.h"

#include "core/CivilTime.h"
#include "core/FileText.h"
#include "core/PassageLine.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUtf8StringView>

namespace velmora {

namespace {

// The line's wall time as ISO 8601 with the offset in force then, so the time is one instant
// wherever it is read. Nothing for a wall time the local zone never shows (the hour skipped at
// the change to summer time): the program writes only times the clock showed.
std::optional<QString> InstantText(qint64 civilMs)
{
    const CivilFields f = FieldsOf(civilMs);
    const QDateTime time(QDate(f.year, f.month, f.day), QTime(f.hour, f.minute, f.second, f.ms));
    if (!time.isValid())
        return std::nullopt;
    return time.toOffsetFromUtc(time.offsetFromUtc()).toString(Qt::ISODateWithMs);
}

// Each name field as the report shows it: JSON holds Unicode only, so bytes of another encoding
// go out as their Windows-1252 characters.
QJsonArray ShownNames(const PassageLine &p)
{
    QJsonArray names;
    QByteArrayView rest = p.names;
    for (int i = 0; i < p.nameCount; ++i) {
        const qsizetype tab = rest.indexOf('\t');
        const QByteArrayView name = tab < 0 ? rest : rest.first(tab);
        names.append(ShownText(DecodeFileBytes(name.toByteArray())));
        rest = tab < 0 ? QByteArrayView() : rest.sliced(tab + 1);
    }
    return names;
}

} // namespace

QByteArray PassageId(const QString &station, const QString &line)
{
    const QByteArray hash = QCryptographicHash::hash(line.toUtf8(), QCryptographicHash::Sha256);
    // 96 bits: a collision among a station's passages is out of reach.
    return station.toUtf8() + '-' + hash.left(12).toHex();
}

std::optional<QByteArray> PassageJson(const QString &station, const QString &line)
{
    // The bytes the hourly file holds, read by the one parser of a passage line.
    const QByteArray bytes = EncodeFileText(line);
    const ParsedLine parsed = ParsePassageLine(bytes);
    if (!parsed.ok)
        return std::nullopt;
    const PassageLine &p = parsed.passage;
    const std::optional<QString> time = InstantText(p.timeMs);
    if (!time)
        return std::nullopt;
    QJsonObject o {
        {QStringLiteral("station"), station},
        {QStringLiteral("id"), QString::fromUtf8(PassageId(station, line))},
        {QStringLiteral("number"), p.number},
        {QStringLiteral("time"), *time},
        {QStringLiteral("reader"), p.reader},
        {QStringLiteral("duration_ms"), p.durationMs},
        {QStringLiteral("tag"), QString::fromLatin1(p.tag)},
        {QStringLiteral("names"), ShownNames(p)},
    };
    if (QUtf8StringView(bytes).isValidUtf8())
        o.insert(QStringLiteral("line"), QString::fromUtf8(bytes));
    else
        o.insert(QStringLiteral("line_base64"), QString::fromLatin1(bytes.toBase64()));
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

std::optional<QByteArray> MessageLineBytes(const QJsonObject &message)
{
    const QJsonValue text = message.value(QStringLiteral("line"));
    if (text.isString())
        return text.toString().toUtf8();
    const QJsonValue base64 = message.value(QStringLiteral("line_base64"));
    if (!base64.isString())
        return std::nullopt;
    auto decoded = QByteArray::fromBase64Encoding(base64.toString().toLatin1(),
                                                  QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return *decoded;
}

QByteArray NumberedMessage(const QByteArray &message, quint64 seq, quint64 firstWaiting)
{
    QJsonObject o = QJsonDocument::fromJson(message).object();
    o.insert(QStringLiteral("seq"), qint64(seq));
    o.insert(QStringLiteral("first_waiting"), qint64(firstWaiting));
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

} // namespace velmora
