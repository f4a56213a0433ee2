// SPDX-License-Identifier: Apache-2.0
#include "ElapsedTime.h"

#include <cmath>

namespace velmora {

qint64 ElapsedMs(qint64 now, qint64 then, qint64 frequency)
{
    if (frequency <= 0)
        return 0;
    const qint64 scaled = (now - then) * 1000;
    return static_cast<qint64>(
        std::nearbyintl(static_cast<long double>(scaled) / static_cast<long double>(frequency)));
}

} // namespace velmora
