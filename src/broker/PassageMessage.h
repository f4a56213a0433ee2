// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

class QJsonObject;

namespace velmora {

// A passage as the broker receives it: one compact JSON object made from the passage line.
//
// The id is the station and a hash of the line. The line holds the passage's number, reader,
// tag, duration and the local time of its first frame to the millisecond, so no two passages of
// a station share it, over any number of restarts; and a passage has the same id whether it
// reaches the outbox when recorded or from the journal after a crash, so a consumer drops a
// repeat by its id. Nothing has to be counted and kept across restarts, and a station that
// boots with its clock set back still gets new ids as long as its lines differ.
[[nodiscard]] QByteArray PassageId(const QString &station, const QString &line);

// {"station", "id", "number", "time" (ISO 8601 with milliseconds and the UTC offset), "reader",
// "duration_ms", "tag", "names", "line"}, from the fields ParsePassageLine (core/PassageLine.h)
// reads; nothing when it refuses the line, or when the line's wall time is one the local zone
// skips. A name byte that is not UTF-8 goes out as its Windows-1252 character, as the report
// shows it.
// "line" is the line as the hourly file holds it (without CR LF), so that a consumer can store
// it byte for byte; a line whose bytes are not UTF-8 comes as "line_base64" instead.
[[nodiscard]] std::optional<QByteArray> PassageJson(const QString &station, const QString &line);

// The line's bytes a message carries, from "line" or "line_base64"; nothing when it has neither.
[[nodiscard]] std::optional<QByteArray> MessageLineBytes(const QJsonObject &message);

// The message with its place in the station's order: "seq", the station's passage number that
// grows by one per passage, and "first_waiting", the lowest seq the station still kept when it
// gave this one (every passage below it the station has settled).
[[nodiscard]] QByteArray NumberedMessage(const QByteArray &message, quint64 seq,
                                         quint64 firstWaiting);

} // namespace velmora
