#include "SystemClock.h"

#include <time.h>

namespace velmora {

qint64 SystemClock::counter() const
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<qint64>(ts.tv_sec) * Frequency + ts.tv_nsec / 100;
}

QDateTime SystemClock::now() const
{
    return QDateTime::currentDateTime();
}

} // namespace velmora
