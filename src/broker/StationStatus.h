// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "core/AppState.h"

#include <QByteArray>
#include <QString>
#include <array>
#include <optional>

namespace velmora {

// What the retained status message says about the station, gathered on the GUI thread.
struct StationStatus
{
    struct Slot
    {
        SlotStatus status = SlotClosed;
        QString tag; // the tag present now, or empty
        std::optional<qint64> lastFrameAgeMs; // none before the slot's first frame
        bool silent = false;
    };

    QString station;
    bool connected = false; // the readers, as CONNECT left them
    std::array<Slot, AppState::SlotCount> readerSlots {};
    QByteArray lastPassage; // the passage's message, or empty
    QString error; // the latest problem of the broker link, or empty
    std::uint64_t queued = 0; // passages not yet acknowledged

    // The station's status as JSON. Without ages, two statuses that differ only in how long ago
    // frames came compare equal: what "changed" means for sending it at once.
    [[nodiscard]] QByteArray toJson(bool withAges = true) const;

    // Gathers slot states, tags and frame ages from the process-wide state.
    [[nodiscard]] static StationStatus of(const AppState &state, qint64 nowCounter);
};

// The last will, and what the station sends when it ends: it is offline.
[[nodiscard]] QByteArray OfflineStatus(const QString &station);

} // namespace velmora
