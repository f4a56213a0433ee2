// SPDX-License-Identifier: Apache-2.0
#include "PassageMessage.h"

#include "core/FileText.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <QUtf8StringView>

namespace velmora {

namespace {

enum Field { Number, Date, Time, Reader, Duration, Tag, FirstName };

std::optional<qint64> Whole(const QString &text)
{
    bool ok = false;
    const qint64 v = text.toLongLong(&ok);
    return ok ? std::optional<qint64>(v) : std::nullopt;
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
    const QStringList f = line.split(QLatin1Char('\t'));
    if (f.size() < FirstName)
        return std::nullopt;
    const auto number = Whole(f[Number]);
    const auto reader = Whole(f[Reader]);
    const auto duration = Whole(f[Duration]);
    QDateTime time = QDateTime::fromString(f[Date] + QLatin1Char(' ') + f[Time],
                                           QStringLiteral("yyyy.MM.dd HH:mm:ss.zzz"));
    if (!number || !reader || !duration || !time.isValid())
        return std::nullopt;
    // The offset in force then, so the time is one instant wherever it is read.
    time = time.toOffsetFromUtc(time.offsetFromUtc());
    // A name in another encoding goes out as the report shows it: JSON holds Unicode only.
    QJsonArray names;
    for (qsizetype i = FirstName; i < f.size(); ++i)
        names.append(ShownText(f[i]));
    QJsonObject o {
        {QStringLiteral("station"), station},
        {QStringLiteral("id"), QString::fromUtf8(PassageId(station, line))},
        {QStringLiteral("number"), *number},
        {QStringLiteral("time"), time.toString(Qt::ISODateWithMs)},
        {QStringLiteral("reader"), *reader},
        {QStringLiteral("duration_ms"), *duration},
        {QStringLiteral("tag"), ShownText(f[Tag])},
        {QStringLiteral("names"), names},
    };
    const QByteArray bytes = EncodeFileText(line);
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
