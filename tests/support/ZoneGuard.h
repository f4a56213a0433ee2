// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QByteArray>
#include <cstdlib>
#include <ctime>
#include <optional>

namespace velmora::test {

// Lets a test set TZ and puts the process's own back (or its absence) when the test ends, then
// tells the C library. Setting does not: a test may want to see who notices the change.
class ZoneGuard
{
public:
    ZoneGuard()
    {
        if (const char *tz = std::getenv("TZ"))
            m_saved = QByteArray(tz);
    }
    ~ZoneGuard()
    {
        if (m_saved)
            setenv("TZ", m_saved->constData(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    ZoneGuard(const ZoneGuard &) = delete;
    ZoneGuard &operator=(const ZoneGuard &) = delete;

    static void set(const char *tz) { setenv("TZ", tz, 1); }

private:
    std::optional<QByteArray> m_saved;
};

} // namespace velmora::test
