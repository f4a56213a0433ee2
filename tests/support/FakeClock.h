// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "core/Clock.h"

namespace velmora::test {

// A clock the test sets exactly. Counter in ticks of `frequency` per second.
class FakeClock final : public Clock
{
public:
    explicit FakeClock(qint64 frequency = 10'000'000,
                       QDateTime start = QDateTime(QDate(2021, 3, 3), QTime(14, 37, 0)))
        : m_frequency(frequency)
        , m_now(std::move(start))
    {}

    qint64 counter() const override { return m_counter; }
    qint64 frequency() const override { return m_frequency; }
    QDateTime now() const override { return m_now; }

    void setCounter(qint64 ticks) { m_counter = ticks; }
    void setNow(const QDateTime &t) { m_now = t; }
    // Moves both clocks on by whole milliseconds.
    void advanceMs(qint64 ms)
    {
        m_counter += ms * m_frequency / 1000;
        m_now = m_now.addMSecs(ms);
    }

private:
    qint64 m_frequency;
    qint64 m_counter = 1'000'000;
    QDateTime m_now;
};

} // namespace velmora::test
