// SPDX-License-Identifier: Apache-2.0
#include "TruthWriter.h"

#include "core/Errors.h"
#include "core/TagId.h"

#include <QDateTime>

namespace velmora::sim {

namespace {

// Turns each passage outcome into one tab-separated line and appends it to a file. A successful
// open must come first, as it truncates the file and writes the header; append does nothing while
// the file is closed. ReadTruth relies on the eight columns and their order.
QByteArray MonotonicText(const std::optional<Instant> &t)
{
    if (!t)
        return "-";
    // Whole microseconds, cut and not rounded: 1234005678 ns gives 1234005 us, printed as
    // 1234.005. Without the padding it would read 1234.5.
    const qint64 us = t->monotonicNs / 1000;
    return QByteArray::number(us / 1000) + '.'
        + QByteArray::number(us % 1000).rightJustified(3, '0');
}

QByteArray WallText(const std::optional<Instant> &t)
{
    if (!t)
        return "-";
    return QDateTime::fromMSecsSinceEpoch(t->realtimeNs / 1000000)
        .toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"))
        .toLatin1();
}

} // namespace

QByteArray TruthWriter::header()
{
    return "slot\ttag\tfirst_mono_ms\tlast_mono_ms\tfirst_wall\tlast_wall\tframes_sent\t"
           "frames_dropped\n";
}

QByteArray TruthWriter::line(const PassageOutcome &o)
{
    return QByteArray::number(o.slot) + '\t' + QByteArray::fromStdString(TagIdText(o.tagId)) + '\t'
        + MonotonicText(o.first) + '\t' + MonotonicText(o.last) + '\t' + WallText(o.first) + '\t'
        + WallText(o.last) + '\t' + QByteArray::number(o.sent) + '\t'
        + QByteArray::number(o.dropped) + '\n';
}

std::optional<QString> TruthWriter::open(const QString &path)
{
    m_file.setFileName(path);
    // The flush brings out a write error here that buffering could otherwise delay.
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate) || m_file.write(header()) < 0
        || !m_file.flush())
        return VelmoraError::cannotCreate(path, m_file.errorString()).message();
    return std::nullopt;
}

void TruthWriter::append(const PassageOutcome &outcome)
{
    if (!m_file.isOpen())
        return;
    m_file.write(line(outcome));
    m_file.flush();
}

} // namespace velmora::sim
