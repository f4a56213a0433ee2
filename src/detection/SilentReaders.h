// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "core/AppState.h"

#include <vector>

namespace velmora {

// Which open slots have received no byte for longer than a limit: a cut cable or a dead antenna
// that would otherwise be noticed only in the hourly files. It tells, never decides: what is
// recorded does not depend on it.
class SilentReaders
{
public:
    struct Change
    {
        int slot = 0;
        bool silent = false;
    };

    // Any byte counts, a frame or noise: the line is alive.
    void byteArrived(int slot, qint64 counter) { m_lastByte[slot] = counter; }

    // Slots that went silent or came back since the last check. A slot that opens starts its
    // count then; one that closes stops being silent without a word (a disconnect is no alarm).
    [[nodiscard]] std::vector<Change> check(const AppState &state, qint64 nowCounter, qint64 limitMs);

    [[nodiscard]] bool silent(int slot) const { return m_silent[slot]; }

private:
    SlotArray<qint64> m_lastByte {};
    SlotArray<bool> m_open {};
    SlotArray<bool> m_silent {};
};

} // namespace velmora
