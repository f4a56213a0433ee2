// SPDX-License-Identifier: Apache-2.0
#include "ScenarioParser.h"

#include "ReaderFrame.h"
#include "core/TagId.h"

#include <QRegularExpression>

namespace velmora::sim {

namespace {

// Plain decimal digits only: a sign or blank inside a field is a typo, not a number.
std::optional<qint64> ParseDecimal(QStringView text, qint64 max)
{
    // Eighteen digits are at most 999,999,999,999,999,999, which fits a qint64, so the loop below
    // cannot overflow and max can wait until the end.
    if (text.isEmpty() || text.size() > 18)
        return std::nullopt;
    qint64 value = 0;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
        value = value * 10 + (c.unicode() - '0');
    }
    if (value > max)
        return std::nullopt;
    return value;
}

// Takes the digits after "0x", in either case.
std::optional<qint64> ParseHex(QStringView text)
{
    // Ten hex digits are exactly 40 bits, so the length check is also the range check.
    if (text.isEmpty() || text.size() > 10)
        return std::nullopt;
    qint64 value = 0;
    for (const QChar c : text) {
        const int digit = QStringLiteral("0123456789abcdef").indexOf(c.toLower());
        if (digit < 0)
            return std::nullopt;
        value = value * 16 + digit;
    }
    return value;
}

} // namespace

// The shape of the text picks the form, and a text that fails in its form is not tried in another.
std::optional<qint64> ParseTagId(QStringView text)
{
    if (text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        return ParseHex(text.mid(2));
    // Four digits, a dash and ten digits make 15 characters, with the dash at index 4.
    if (text.size() == 15 && text[4] == QLatin1Char('-'))
        return TagIdFromText(text.toLatin1().toStdString());
    return ParseDecimal(text, TagIdMax);
}

ParsedScenario ParseScenario(const QByteArray &text, int slotCount)
{
    static const QRegularExpression blanks(QStringLiteral("[ \\t]+"));
    ParsedScenario result;
    const QList<QByteArray> lines = text.split('\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const int lineNumber = static_cast<int>(i) + 1;
        QString line = QString::fromUtf8(lines[i]);
        // Cuts at the first "#", so a comment may also follow the four fields.
        if (const auto hash = line.indexOf(QLatin1Char('#')); hash >= 0)
            line.truncate(hash);
        // Trimming drops a carriage return from CRLF files, and the outer blanks that would
        // otherwise split off as empty fields.
        line = line.trimmed();
        if (line.isEmpty())
            continue;
        const QStringList fields = line.split(blanks);
        auto fail = [&](const QString &message) { result.errors.push_back({lineNumber, message}); };
        if (fields.size() != 4) {
            fail(QStringLiteral("expected 4 fields \"tag slot start_ms dwell_ms\", found %1")
                     .arg(fields.size()));
            continue;
        }
        // All four fields are parsed before any is judged, so a line with a bad tag and a bad slot
        // gives two errors.
        const auto tag = ParseTagId(fields[0]);
        const auto slot = ParseDecimal(fields[1], slotCount);
        const auto start = ParseDecimal(fields[2], qint64(1) << 50);
        const auto dwell = ParseDecimal(fields[3], qint64(1) << 50);
        if (!tag)
            fail(QStringLiteral("'%1' is not a 40-bit tag (decimal, 0x hexadecimal or "
                                "pppp-nnnnnnnnnn)")
                     .arg(fields[0]));
        // ParseDecimal checks only the upper bound, so slot 0 has to be refused here.
        if (!slot || *slot < 1)
            fail(QStringLiteral("slot '%1' is not in 1..%2").arg(fields[1]).arg(slotCount));
        if (!start)
            fail(QStringLiteral("start_ms '%1' is not a whole number of milliseconds")
                     .arg(fields[2]));
        if (!dwell)
            fail(QStringLiteral("dwell_ms '%1' is not a whole number of milliseconds")
                     .arg(fields[3]));
        // A passage is kept only when the whole line is good; slots start at 1, as slot - 1 is
        // used as an index later.
        if (tag && slot && *slot >= 1 && start && dwell)
            result.passages.push_back({*tag, static_cast<int>(*slot), *start, *dwell});
    }
    return result;
}

} // namespace velmora::sim
