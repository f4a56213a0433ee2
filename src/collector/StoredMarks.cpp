// SPDX-License-Identifier: Apache-2.0
#include "StoredMarks.h"

#include "core/AppendWhole.h"
#include "core/Errors.h"
#include "core/FileText.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace velmora {

namespace {

// Rewrite once the file holds this many records more than the marks and seqs it stands for.
constexpr qint64 SpareRecords = 100000;

QString SystemText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

// Replays the records through Apply in file order, which brings back the marks they stood for. The
// closing rewrite() drops the records no longer needed and opens the descriptor that later appends
// use, also when there was no file yet.
StoredMarks::StoredMarks(QString path)
    : m_path(std::move(path))
{
    if (QFileInfo::exists(m_path)) {
        QFile f(m_path);
        if (!f.open(QIODevice::ReadOnly))
            throw VelmoraError::cannotOpen(FullFileName(m_path), f.errorString());
        // A record without its line end is the torn tail of a crash: left out.
        const QList<QByteArray> records = f.readAll().split('\n');
        // The last piece of the split follows the last line end, hence i + 1: "S a 5\nS a 6"
        // yields two pieces and only seq 5 is read.
        for (qsizetype i = 0; i + 1 < records.size(); ++i) {
            const QList<QByteArray> r = records[i].split(' ');
            bool ok = false;
            const quint64 value = r.value(2).toULongLong(&ok);
            // A line of another shape is skipped; r.value(2) is empty for a short one, so the
            // conversion fails instead of reading past the list.
            if (r.size() == 3 && ok && (r[0] == "S" || r[0] == "M"))
                Apply(m_stations[QString::fromUtf8(r[1])], r[0][0], value);
        }
    }
    rewrite();
}

StoredMarks::~StoredMarks()
{
    // The descriptor is -1 when a rewrite failed before the file was open again.
    if (m_fd >= 0)
        ::close(m_fd);
}

void StoredMarks::Apply(Station &s, char kind, quint64 value)
{
    // The mark already covers such a value, so a record that is in the file twice changes nothing.
    if (value <= s.mark)
        return;
    if (kind == 'M') {
        s.mark = value;
        s.above.erase(s.above.begin(), s.above.upper_bound(value));
    } else {
        s.above.insert(value);
    }
    // Moves the mark over seqs that now follow it without a gap: with mark 4 and 6, 7 above it,
    // storing 5 takes the mark to 7 and empties the set.
    while (!s.above.empty() && *s.above.begin() == s.mark + 1) {
        s.mark = *s.above.begin();
        s.above.erase(s.above.begin());
    }
}

void StoredMarks::stored(const QString &station, quint64 seq, quint64 firstWaiting)
{
    if (seq == 0)
        return;
    Station &s = m_stations[station];
    const QByteArray name = station.toUtf8();
    // The test against 1 comes first because 0 - 1 would wrap to the highest quint64 and settle
    // everything. A first waiting seq of 10 with mark 3 settles 4 to 9.
    if (firstWaiting > 1 && firstWaiting - 1 > s.mark) {
        Apply(s, 'M', firstWaiting - 1);
        m_unsynced += "M " + name + ' ' + QByteArray::number(firstWaiting - 1) + '\n';
    }
    // Tested after the mark may have moved. A passage sent again adds no record, but its station
    // is still told the mark.
    if (seq > s.mark && !s.above.count(seq)) {
        Apply(s, 'S', seq);
        m_unsynced += "S " + name + ' ' + QByteArray::number(seq) + '\n';
    }
    // Told after every sync that concerned the station, moved or not.
    m_touched[station] = s.mark;
}

std::map<QString, quint64> StoredMarks::sync()
{
    if (!m_unsynced.isEmpty()) {
        // When this throws, the counted records and touched stations stay for the next sync, and
        // no mark is returned that rests on unsynced records.
        writeSynced(m_unsynced);
        m_records += m_unsynced.count('\n');
        m_unsynced.clear();
    }
    std::map<QString, quint64> touched = std::exchange(m_touched, {});
    for (auto &[station, mark] : touched)
        mark = this->mark(station);
    qint64 live = 0;
    // One "M" record per station and one "S" per seq above its mark: what rewrite() would write.
    for (const auto &[name, s] : m_stations)
        live += 1 + qint64(s.above.size());
    if (m_records > live + SpareRecords)
        rewrite();
    return touched;
}

quint64 StoredMarks::mark(const QString &station) const
{
    const auto it = m_stations.find(station);
    return it == m_stations.end() ? 0 : it->second.mark;
}

std::map<QString, quint64> StoredMarks::marks() const
{
    std::map<QString, quint64> all;
    for (const auto &[name, s] : m_stations)
        all[name] = s.mark;
    return all;
}

void StoredMarks::rewrite()
{
    QByteArray bytes;
    m_records = 0;
    for (const auto &[name, s] : m_stations) {
        const QByteArray n = name.toUtf8();
        bytes += "M " + n + ' ' + QByteArray::number(s.mark) + '\n';
        for (const quint64 seq : s.above)
            bytes += "S " + n + ' ' + QByteArray::number(seq) + '\n';
        m_records += 1 + qint64(s.above.size());
    }
    if (m_fd >= 0)
        ::close(m_fd);
    // Reset before the steps that can throw, so that the closed descriptor is not used or closed
    // again.
    m_fd = -1;
    WriteFileAtomically(m_path, bytes);
    m_fd = ::open(QFile::encodeName(m_path).constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (m_fd < 0)
        throw VelmoraError::cannotCreate(FullFileName(m_path), SystemText(errno));
}

void StoredMarks::writeSynced(const QByteArray &bytes)
{
    // A cut record could read as another seq: none may stay.
    const off_t before = ::lseek(m_fd, 0, SEEK_END);
    if (const int error = AppendWhole(m_fd, bytes, before))
        throw VelmoraError::cannotCreate(FullFileName(m_path), SystemText(error));
    // AppendWhole does not sync; the marks may be told only once the records are on the disk.
    if (::fdatasync(m_fd) != 0)
        throw VelmoraError::cannotCreate(FullFileName(m_path), SystemText(errno));
}

} // namespace velmora
