// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <vector>

namespace velmora::sim {

// One line of the truth file (TruthWriter) as the programs that compare with it need it.
struct TruthRow
{
    int slot = 0;
    QString tag; // "pppp-nnnnnnnnnn"
    // False when no frame of the passage went out ("-" in the time fields); the times are then
    // 0 and invalid.
    bool anySent = false;
    double firstMonoMs = 0; // CLOCK_MONOTONIC
    double lastMonoMs = 0;
    QDateTime firstWall; // local time, to the millisecond
    QDateTime lastWall;
    qint64 sent = 0;
    qint64 dropped = 0;
};

struct TruthFile
{
    std::vector<TruthRow> rows;
    QString error; // the first line that is not as TruthWriter writes it; empty when none
};

// The text of a truth file. A line that cannot be read is left out and named in `error`.
[[nodiscard]] TruthFile ReadTruth(const QByteArray &tsv);

} // namespace velmora::sim
