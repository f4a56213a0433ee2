// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QDateTime>
#include <QtGlobal>

namespace velmora {

// The two time sources of the program: a monotonic high-resolution counter for durations and the
// wall clock for the date and time printed with a passage.
class Clock
{
public:
    virtual ~Clock() = default;
    [[nodiscard]] virtual qint64 counter() const = 0;   // ticks
    [[nodiscard]] virtual qint64 frequency() const = 0; // ticks per second
    [[nodiscard]] virtual QDateTime now() const = 0;    // local date and time
};

} // namespace velmora
