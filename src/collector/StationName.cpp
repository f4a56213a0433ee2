// SPDX-License-Identifier: Apache-2.0
#include "StationName.h"

namespace velmora {

// Accepts a name of 1 to 64 UTF-16 units that are all in a fixed ASCII set, so "/" and letters
// such as "é" are refused.
bool IsPlainName(const QString &name)
{
    constexpr qsizetype MaxLength = 64;
    if (name.isEmpty() || name.size() > MaxLength || name.startsWith(QLatin1Char('.')))
        return false;
    for (const QChar c : name) {
        const char16_t u = c.unicode();
        const bool plain = (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z')
            || (u >= u'0' && u <= u'9') || u == u'-' || u == u'_' || u == u'.';
        if (!plain)
            return false;
    }
    return true;
}

} // namespace velmora
