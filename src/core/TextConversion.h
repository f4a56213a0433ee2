// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace velmora {

// Removes every character with a code from 0 to 32 from both ends.
[[nodiscard]] QString Trim(const QString &text);

// Blanks, an optional sign, then decimal digits, or hexadecimal digits after "$", "x", "X",
// "0x" or "0X"; the value must fit a signed 32-bit integer. nullopt for anything else.
[[nodiscard]] std::optional<qint32> TryStrToInt(const QString &text);

// As TryStrToInt, raising "'<text>' is not a valid integer value" on failure.
[[nodiscard]] qint32 StrToInt(const QString &text);

// Splits at CR LF, CR or LF; the text ends at its first NUL. A final line break adds no line.
[[nodiscard]] QStringList SplitLines(const QString &text);

} // namespace velmora
