// SPDX-License-Identifier: Apache-2.0
#include "SilentReaders.h"

#include "core/ElapsedTime.h"

namespace velmora {

// Compares each slot with the state stored by the previous call and returns only the differences,
// so every result has to be consumed: a change is reported once.
std::vector<SilentReaders::Change> SilentReaders::check(const AppState &state, qint64 nowCounter,
                                                        qint64 limitMs)
{
    std::vector<Change> changes;
    for (int n = 1; n <= AppState::SlotCount; ++n) {
        const bool open = state.readers[n].status == SlotOpen;
        // Time spent closed must not count as idle, so opening restarts the count before it is
        // measured.
        if (open && !m_open[n])
            m_lastByte[n] = nowCounter;
        m_open[n] = open;
        bool silent = false;
        if (open) {
            const qint64 idle = ElapsedMs(nowCounter, m_lastByte[n], state.counterFrequency);
            silent = idle >= limitMs;
            if (silent != m_silent[n])
                changes.push_back({n, silent});
        }
        m_silent[n] = silent;
    }
    return changes;
}

} // namespace velmora
