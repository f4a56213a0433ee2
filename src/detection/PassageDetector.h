// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "core/AppState.h"
#include "core/Clock.h"
#include "core/Display.h"
#include "core/PassageSink.h"

#include <functional>
#include <limits>

namespace velmora {

// The 10 ms tick: keeps the clock label and closes presences that timed out into passages.
class PassageDetector
{
public:
    PassageDetector(AppState &state, const Clock &clock, Display &display);

    // The tick: shows the clock and turns presences idle longer than the time-out into passages.
    // Before one is closed, `receivePending(slot)` (when given) lets the slot's port hand over
    // frames that came while the event loop was held up: the tag was there, only unread.
    void closeTimedOut(const std::function<void(int slot)> &receivePending = {});

    // Closes the slot's presence into a passage if its tag was last read longer than the
    // time-out before `now`; returns whether it did. The receiver asks before a frame of another
    // tag replaces the presence.
    bool closeIfTimedOut(int slot, qint64 now);

    // Also hands every passage line to `sink` (the journal), if set.
    void setPassageSink(PassageSink *sink) { m_sink = sink; }

    // The passage line and the on-screen line of a presence about to close.
    [[nodiscard]] static QString PassageLine(const AppState &state, int slot, qint64 durationMs);
    [[nodiscard]] static QString ScreenLine(const Trfid &reader, int slot, qint64 durationMs);

private:
    void closePresence(int slot, qint64 now);
    [[nodiscard]] bool timedOut(int slot, qint64 now) const;
    [[nodiscard]] bool stillPresentAfterReading(int slot,
                                                const std::function<void(int slot)> &receivePending);
    void recordPassage(int slot, qint64 durationMs);
    void countTagPassage(const Trfid &reader, qint64 durationMs);
    void showClock();

    AppState &m_state;
    const Clock &m_clock;
    Display &m_display;
    PassageSink *m_sink = nullptr;
    // The second (and UTC offset) the clock label shows; its text changes only with them.
    qint64 m_shownSecond = std::numeric_limits<qint64>::min();
    int m_shownOffset = 0;
};

} // namespace velmora
