// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

namespace velmora::sim {

// The INI text with its "devices" section (name in any case) saying COM1..COMn = devices[0..n-1].
// An existing section is replaced in place, keeping its header line and the blank lines after it;
// repeated "devices" sections are dropped so the new mapping is the only one. Every other byte
// stays as it was. A file without the section gets it appended. New lines take the file's line
// ending (LF for an empty file).
[[nodiscard]] QByteArray UpdateDevicesSection(const QByteArray &ini,
                                              const QList<QByteArray> &devices);

// Reads the file (missing = empty), updates it and replaces it atomically.
// Returns the error text on failure.
[[nodiscard]] std::optional<QString> WriteDevicesFile(const QString &path,
                                                      const QList<QByteArray> &devices);

} // namespace velmora::sim
