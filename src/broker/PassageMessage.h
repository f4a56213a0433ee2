// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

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
// "duration_ms", "tag", "names"}; nothing when the line is not a passage line. A tag or name
// byte that is not UTF-8 goes out as its Windows-1252 character, as the report shows it.
[[nodiscard]] std::optional<QByteArray> PassageJson(const QString &station, const QString &line);

} // namespace velmora
