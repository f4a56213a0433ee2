// SPDX-License-Identifier: Apache-2.0
#include "StationStatus.h"

#include "core/ElapsedTime.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace velmora {

namespace {

// Turns a snapshot of the station into compact status JSON. StationStatus::of() copies slot
// states, tags and frame ages out of AppState and leaves the other fields at their defaults,
// toJson() writes the whole as one object, and OfflineStatus() builds the short form without a
// snapshot. A status outside the enum's named values reads as closed.
QString StatusText(SlotStatus s)
{
    switch (s) {
    case SlotOpen:
        return QStringLiteral("open");
    case SlotOff:
        return QStringLiteral("off");
    case SlotError:
        return QStringLiteral("error");
    case SlotClosed:
        break;
    }
    return QStringLiteral("closed");
}

} // namespace

QByteArray StationStatus::toJson(bool withAges) const
{
    QJsonArray readers;
    for (size_t i = 0; i < readerSlots.size(); ++i) {
        const Slot &s = readerSlots[i];
        QJsonObject o {
            {QStringLiteral("reader"), int(i) + 1},
            {QStringLiteral("state"), StatusText(s.status)},
            {QStringLiteral("tag"), s.tag},
            {QStringLiteral("silent"), s.silent},
        };
        // Without ages the key is left out altogether; with them, a slot that has had no frame
        // gets null.
        if (withAges)
            o.insert(QStringLiteral("last_frame_age_ms"),
                     s.lastFrameAgeMs ? QJsonValue(*s.lastFrameAgeMs) : QJsonValue());
        readers.append(o);
    }
    QJsonObject o {
        {QStringLiteral("station"), station},       {QStringLiteral("online"), true},
        {QStringLiteral("connected"), connected},   {QStringLiteral("readers"), readers},
        {QStringLiteral("queued"), qint64(queued)}, {QStringLiteral("error"), error},
    };
    // The passage is nested as an object, not as a quoted string.
    o.insert(QStringLiteral("last_passage"),
             lastPassage.isEmpty() ? QJsonValue()
                                   : QJsonValue(QJsonDocument::fromJson(lastPassage).object()));
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

StationStatus StationStatus::of(const AppState &state, qint64 nowCounter)
{
    StationStatus s;
    s.connected = state.connected;
    for (int n = 1; n <= AppState::SlotCount; ++n) {
        const Trfid &r = state.readers[n];
        // AppState counts readers from 1 and the array from 0; toJson() adds the 1 back, so
        // readers[1] becomes readerSlots[0] and goes out as reader 1.
        Slot &slot = s.readerSlots[size_t(n - 1)];
        slot.status = r.status;
        slot.tag = r.tagId != 0 ? r.tagText : QString();
        // A counter of 0 means no frame yet, and the age then stays empty.
        if (r.lastSeenCounter != 0 && state.counterFrequency > 0)
            slot.lastFrameAgeMs = ElapsedMs(nowCounter, r.lastSeenCounter, state.counterFrequency);
    }
    return s;
}

QByteArray OfflineStatus(const QString &station)
{
    return QJsonDocument(QJsonObject {{QStringLiteral("station"), station},
                                      {QStringLiteral("online"), false}})
        .toJson(QJsonDocument::Compact);
}

} // namespace velmora
