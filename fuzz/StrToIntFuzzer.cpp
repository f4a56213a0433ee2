// SPDX-License-Identifier: Apache-2.0
// The integer conversion against a plain reference: the same texts accepted, the same values.
#include "core/TextConversion.h"

#include <QRegularExpression>
#include <cstdint>
#include <cstdlib>

using namespace velmora;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, size_t size)
{
    const QString text = QString::fromLatin1(reinterpret_cast<const char *>(data),
                                             static_cast<qsizetype>(size));
    // Spaces may only lead, and a sign may come before a prefix, so " -$10" gives -16. The end is
    // \z because $ would also match before a final newline.
    static const QRegularExpression form(
        QStringLiteral("^ *([+-]?)(?:(\\$|0[xX]|[xX])([0-9A-Fa-f]+)|([0-9]+))\\z"));
    const auto m = form.match(text);
    std::optional<qint32> expected;
    if (m.hasMatch()) {
        const bool hex = !m.captured(2).isEmpty();
        // The lookahead leaves one digit standing, so "000" becomes "0" and padding does not count
        // towards the length.
        const QString digits = (hex ? m.captured(3) : m.captured(4)).remove(QRegularExpression("^0+(?=.)"));
        // Ten digits fit in 64 bits in either base. "$FFFFFFFF" becomes 4294967295, above
        // INT32_MAX, so it is refused, not wrapped to -1.
        if (digits.size() <= 10) {
            bool ok = false;
            const qint64 magnitude = digits.toLongLong(&ok, hex ? 16 : 10);
            const qint64 value = m.captured(1) == QLatin1String("-") ? -magnitude : magnitude;
            if (ok && value >= INT32_MIN && value <= INT32_MAX)
                expected = static_cast<qint32>(value);
        }
    }
    if (TryStrToInt(text) != expected)
        std::abort();
    return 0;
}
