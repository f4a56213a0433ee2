// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QByteArray>
#include <QString>
#include <limits>

namespace velmora::report {

// Something about the recorded data that its reader must see: a line that could not be read, a
// passage found twice, an hour without a file, a reader gone quiet. Nothing is dropped without
// one.
struct Finding
{
    enum class Severity { Error, Warning, Note };
    static constexpr qint64 NoTime = std::numeric_limits<qint64>::min();

    Severity severity = Severity::Note;
    QByteArray check; // a short stable name: "unparsable-line", "duplicate", ...
    QString file; // empty when it concerns no one file
    int line = 0; // 0: none
    int reader = 0; // 0: none
    qint64 fromMs = NoTime; // CivilTime.h
    qint64 toMs = NoTime;
    QString detail;
};

[[nodiscard]] inline const char *SeverityName(Finding::Severity s)
{
    switch (s) {
    case Finding::Severity::Error:
        return "error";
    case Finding::Severity::Warning:
        return "warning";
    case Finding::Severity::Note:
        break;
    }
    return "note";
}

} // namespace velmora::report
