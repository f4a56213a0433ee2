// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "Slots.h"
#include "TTag.h"
#include "Trfid.h"

#include <QString>
#include <QStringList>
#include <array>

namespace velmora {

// The process-wide state. One instance, owned by the application and handed to each layer.
struct AppState
{
    static constexpr int SlotCount = velmora::SlotCount;
    static constexpr int TagCapacity = 100;
    static constexpr qint64 DefaultMaxDelayMs = 210;

    SlotArray<Trfid> readers {}; // readers[1..8]; [0] unused
    std::array<TTag, TagCapacity + 1> tags {}; // tags[1..100]; [0] unused
    qint32 tagCount = 0;
    QString tagFileName;
    QString logFileName;
    QStringList passageLog;
    bool passageLogReleased = false; // after the window closed: nothing may be appended
    bool logDirty = false;
    bool connected = false;
    qint64 passageCounter = 0;
    qint64 maxDelayMs = 0;
    qint64 counterFrequency = 0;
};

// The presence time-out in force: the configured value as it stands. 0 ends a presence at the
// first tick after its last frame, a negative value at every tick. velmora-report reads the
// setting through it, as the program uses it.
[[nodiscard]] constexpr qint64 PresenceTimeoutMs(qint64 configuredMs)
{
    return configuredMs;
}

// How long the frame assembler keeps the bytes of an unfinished frame: the presence time-out,
// but never 0 or less, which would drop every frame that arrives in two pieces.
[[nodiscard]] constexpr qint64 StaleBytesLimitMs(qint64 configuredMs)
{
    return configuredMs > 0 ? configuredMs : AppState::DefaultMaxDelayMs;
}

} // namespace velmora
