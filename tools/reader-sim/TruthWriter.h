// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <optional>

namespace velmora::sim {

// A moment on both clocks, in nanoseconds: CLOCK_MONOTONIC (what durations are measured with)
// and CLOCK_REALTIME (what the reader prints as the passage's date and time).
struct Instant
{
    qint64 monotonicNs = 0;
    qint64 realtimeNs = 0;
};

// What actually went out for one passage. first/last are the first and last frames written;
// none when every frame was dropped.
struct PassageOutcome
{
    int slot = 0;
    qint64 tagId = 0;
    std::optional<Instant> first;
    std::optional<Instant> last;
    qint64 sent = 0;
    qint64 dropped = 0;
};

// The ground truth as TSV: a header line, then one line per passage as it ends, flushed at once
// so a run that is stopped (or never ends, with --loop) still leaves every finished passage.
class TruthWriter
{
public:
    [[nodiscard]] static QByteArray header();
    // Monotonic times as milliseconds with 3 decimals, wall-clock times as local ISO with ms;
    // "-" when no frame was written.
    [[nodiscard]] static QByteArray line(const PassageOutcome &outcome);

    // Returns the error text on failure.
    [[nodiscard]] std::optional<QString> open(const QString &path);
    void append(const PassageOutcome &outcome);

private:
    QFile m_file;
};

} // namespace velmora::sim
