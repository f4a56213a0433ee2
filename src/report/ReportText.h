// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace velmora::report {

// The bytes of a name from a log file or the tag list as UTF-8. Valid UTF-8 is taken as it is,
// as the program reads it; a byte the program keeps undecoded becomes its Windows-1252
// character, the single-byte text such files were written in.
[[nodiscard]] QString NameText(QByteArrayView bytes);

// A line of a file for a finding: its text, cut to a readable length.
[[nodiscard]] QString ShownLine(QByteArrayView line);

// "450 ms", "12.5 s", "3 min 20 s", "2 h 05 min", "3 d 4 h".
[[nodiscard]] QString ShownDuration(qint64 ms);

// One field of a CSV record (RFC 4180): quoted when it holds a comma, a quote or a line break.
void AppendCsvField(QByteArray &out, QByteArrayView utf8);

// Text for HTML and XML: &, <, >, " and ' as references; control characters dropped.
[[nodiscard]] QByteArray HtmlEscaped(const QString &text);

// Decimal digits of a number, appended.
void AppendNumber(QByteArray &out, qint64 value);

} // namespace velmora::report
