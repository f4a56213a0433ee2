// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "FrameSync.h"

#include <QDateTime>
#include <QString>
#include <array>
#include <cstdint>

namespace velmora {

// A slot's link to its port.
enum SlotStatus : qint32 { SlotClosed = 0, SlotOpen = 1, SlotOff = 2, SlotError = 3 };

// One reader slot: link state, receive buffer, current presence and statistics.
struct Trfid
{
    static constexpr int BufferSize = 1024;

    SlotStatus status = SlotClosed;
    // The device went away while the slot was open (status shows the error). A failing read
    // ends no presence: the tick still closes it at its time-out.
    bool deviceLost = false;
    qint32 portNumber = 0;
    qint32 rxCount = 0; // pending bytes of an unfinished frame, 0 to 8
    std::array<std::uint8_t, BufferSize> rxBuffer {};
    FrameSync sync;
    qint64 tagId = 0; // 0: no presence
    qint32 idNumber = 0;
    qint32 idPrefix = 0;
    QString tagText;
    QDateTime firstSeenTime; // null when there is no presence
    qint64 firstSeenCounter = 0;
    qint64 lastSeenCounter = 0;
    qint64 reserved = 0;
    qint64 passCount = 0;
    qint64 passTimeMs = 0;
    qint64 passCount2 = 0;
    qint64 passTimeMs2 = 0;

    // The tick closes this slot's presence at its time-out.
    [[nodiscard]] bool timesOut() const { return status == SlotOpen || deviceLost; }
};

} // namespace velmora
