// SPDX-License-Identifier: Apache-2.0
#include "TextConversion.h"

#include "Errors.h"

namespace velmora {

// Text helpers built on index scans, with no state kept between calls. StrToInt relies on
// TryStrToInt, which values each character through hexDigit, and turns its empty result into an
// exception. Trim is not applied on the way: TryStrToInt skips leading blanks only, so "12 " fails
// unless the caller trims it first.
QString Trim(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text.at(begin).unicode() <= 32)
        ++begin;
    while (end > begin && text.at(end - 1).unicode() <= 32)
        --end;
    return text.mid(begin, end - begin);
}

static int hexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

std::optional<qint32> TryStrToInt(const QString &text)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && text.at(i) == QLatin1Char(' '))
        ++i;
    bool negative = false;
    if (i < n && (text.at(i) == QLatin1Char('-') || text.at(i) == QLatin1Char('+'))) {
        negative = text.at(i) == QLatin1Char('-');
        ++i;
    }
    int base = 10;
    if (i < n && text.at(i) == QLatin1Char('$')) {
        base = 16;
        ++i;
    } else if (i < n && (text.at(i) == QLatin1Char('x') || text.at(i) == QLatin1Char('X'))) {
        base = 16;
        ++i;
    } else if (i + 1 < n && text.at(i) == QLatin1Char('0')
               && (text.at(i + 1) == QLatin1Char('x') || text.at(i + 1) == QLatin1Char('X'))) {
        base = 16;
        i += 2;
    }
    // A sign or prefix with nothing after it is no number: "", "-", "$" and "0x" all end here.
    if (i >= n)
        return std::nullopt;
    // The negative range reaches one further, so "-2147483648" passes while "2147483648" does not.
    // Hexadecimal keeps the same limit: "$FFFFFFFF" is refused, not wrapped to -1.
    const qint64 limit = negative ? 2147483648LL : 2147483647LL;
    qint64 value = 0;
    for (; i < n; ++i) {
        const int d = hexDigit(text.at(i));
        // hexDigit also values letters, so the base test is what refuses "1A" without a prefix.
        if (d < 0 || d >= base)
            return std::nullopt;
        // Testing the limit after each digit keeps the 64-bit value from overflowing, however long
        // the text is.
        value = value * base + d;
        if (value > limit)
            return std::nullopt;
    }
    return static_cast<qint32>(negative ? -value : value);
}

qint32 StrToInt(const QString &text)
{
    if (const auto v = TryStrToInt(text))
        return *v;
    throw VelmoraError::notAnInteger(text);
}

QStringList SplitLines(const QString &text)
{
    QStringList lines;
    const qsizetype nul = text.indexOf(QChar(0));
    const qsizetype end = nul < 0 ? text.size() : nul;
    qsizetype start = 0;
    qsizetype i = 0;
    while (i < end) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            lines.append(text.mid(start, i - start));
            // Skipping the LF here makes the pair one break: "a\r\n\r\nb" gives "a", "" and "b".
            if (c == QLatin1Char('\r') && i + 1 < end && text.at(i + 1) == QLatin1Char('\n'))
                ++i;
            start = ++i;
        } else {
            ++i;
        }
    }
    if (start < end)
        lines.append(text.mid(start, end - start));
    return lines;
}

} // namespace velmora
