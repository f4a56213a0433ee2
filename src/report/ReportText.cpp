// SPDX-License-Identifier: Apache-2.0
#include "ReportText.h"

#include "core/FileText.h"

namespace velmora::report {

// Turns raw bytes, durations and numbers into the text a report shows. Names and cut lines go
// through one decoding step, so both read the same bytes alike. The appenders add to the caller's
// buffer and keep what it already holds; nothing here keeps state between calls.
QString NameText(QByteArrayView bytes)
{
    return ShownText(DecodeFileBytes(bytes.toByteArray()));
}

QString ShownLine(QByteArrayView line)
{
    constexpr qsizetype Longest = 120;
    // The limit counts undecoded bytes, so a very long line is not decoded whole.
    QString text = NameText(line.first(std::min(line.size(), Longest)));
    text.replace(QLatin1Char('\t'), QStringLiteral(" \u21E5 "));
    if (line.size() > Longest)
        text += QStringLiteral("\u2026");
    return text;
}

QString ShownDuration(qint64 ms)
{
    if (ms < 1000)
        return QStringLiteral("%1 ms").arg(ms);
    if (ms < 60'000)
        return QStringLiteral("%1 s").arg(double(ms) / 1000.0, 0, 'f', 1);
    // Whole seconds from here on, rounded down: 200,900 ms becomes 200 s and shows as 3 min 20 s.
    const qint64 s = ms / 1000;
    if (s < 3600)
        return QStringLiteral("%1 min %2 s").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
    if (s < 86400)
        return QStringLiteral("%1 h %2 min")
            .arg(s / 3600)
            .arg(s / 60 % 60, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1 d %2 h").arg(s / 86400).arg(s / 3600 % 24);
}

void AppendCsvField(QByteArray &out, QByteArrayView utf8)
{
    bool quote = false;
    for (const char c : utf8) {
        if (c == ',' || c == '"' || c == '\r' || c == '\n') {
            quote = true;
            break;
        }
    }
    if (!quote) {
        out.append(utf8);
        return;
    }
    // A quote inside the field is doubled: a"b is written as "a""b".
    out.append('"');
    for (const char c : utf8) {
        if (c == '"')
            out.append('"');
        out.append(c);
    }
    out.append('"');
}

QByteArray HtmlEscaped(const QString &text)
{
    QByteArray out;
    const QByteArray utf8 = text.toUtf8();
    out.reserve(utf8.size());
    for (const char c : utf8) {
        switch (c) {
        case '&':
            out.append("&amp;");
            break;
        case '<':
            out.append("&lt;");
            break;
        case '>':
            out.append("&gt;");
            break;
        case '"':
            out.append("&quot;");
            break;
        case '\'':
            out.append("&#39;");
            break;
        // The cast keeps the bytes of non-ASCII characters, which are negative where char is
        // signed. Line breaks are dropped too.
        default:
            // Control characters are not allowed in XML, and no name needs them.
            if (static_cast<unsigned char>(c) >= 0x20 || c == '\t')
                out.append(c);
        }
    }
    return out;
}

void AppendNumber(QByteArray &out, qint64 value)
{
    char buf[24];
    int i = 24;
    const bool negative = value < 0;
    // Negating as unsigned also holds for the lowest qint64, whose positive value does not fit the
    // signed type.
    quint64 v = negative ? quint64(0) - quint64(value) : quint64(value);
    // Digits come lowest first, so the buffer fills from its end; the loop still runs once for 0.
    do {
        buf[--i] = char('0' + v % 10);
        v /= 10;
    } while (v);
    if (negative)
        buf[--i] = '-';
    out.append(buf + i, 24 - i);
}

} // namespace velmora::report
