// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace velmora::report {

// The name of an hourly passage file, yyyymmdd_hh0000.txt, or of a set-aside one,
// yyyymmdd_hh0000_NNN.txt (three digits or more).
struct LogFileName
{
    QString name;
    qint64 hourMs = 0; // CivilTime.h
    int setAside = 0; // NNN; 0 for the hour's own file

    // Within an hour the set-aside files hold the earlier runs, in the order of their numbers,
    // and the hour's own file the last one.
    [[nodiscard]] bool operator<(const LogFileName &o) const;
};

[[nodiscard]] std::optional<LogFileName> ParseLogFileName(const QString &name);

// Every entry of `names` that is such a file, in time order.
[[nodiscard]] std::vector<LogFileName> SelectLogFiles(const QStringList &names);

} // namespace velmora::report
