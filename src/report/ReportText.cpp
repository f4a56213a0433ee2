// SPDX-License-Identifier: Apache-2.0
#include "ReportText.h"

#include "core/FileText.h"

namespace velmora::report {

namespace {

// Windows-1252 for 0x80..0x9F; the rest of the upper half is Latin-1.
constexpr char16_t Cp1252High[32]
    = {0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
       0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
       0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};

} // namespace

QString NameText(QByteArrayView bytes)
{
    QString text = DecodeFileBytes(bytes.toByteArray());
    for (QChar &c : text) {
        const char16_t u = c.unicode();
        if (u >= 0xDC80 && u <= 0xDCFF) {
            const int b = u - 0xDC00;
            c = QChar(b < 0xA0 ? Cp1252High[b - 0x80] : char16_t(b));
        }
    }
    return text;
}

QString ShownLine(QByteArrayView line)
{
    constexpr qsizetype Longest = 120;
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
    quint64 v = negative ? quint64(0) - quint64(value) : quint64(value);
    do {
        buf[--i] = char('0' + v % 10);
        v /= 10;
    } while (v);
    if (negative)
        buf[--i] = '-';
    out.append(buf + i, 24 - i);
}

} // namespace velmora::report
