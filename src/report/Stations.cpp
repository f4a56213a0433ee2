// SPDX-License-Identifier: Apache-2.0
#include "Stations.h"

#include "Statistics.h"

#include <QDir>
#include <QHash>
#include <algorithm>
#include <array>
#include <limits>
#include <tuple>

namespace velmora::report {

namespace {

// The stations' recordings joined one after the other.
class StationJoin
{
public:
    explicit StationJoin(qint64 maxDelayMs)
    {
        m_all.maxDelayMs = maxDelayMs;
        // Entry 0 of these three lists is a placeholder, so that index 0 can mean no names or no
        // reader and joined readers count from 1.
        m_all.names.emplace_back();
        m_all.readerNames.emplace_back();
        m_all.stationOfReader.emplace_back();
    }

    // Empty, or why the station does not fit beside the others.
    QString add(const QString &station, Recording &r)
    {
        const std::array<quint8, MaxReader + 1> readers = readersOf(station, r);
        if (readers[0] != 0)
            return QStringLiteral("the stations have more than %1 readers in all: a report "
                                  "holds at most %1")
                .arg(MaxReader);
        // A passage holds its file as a quint16 index, so the joined list must stay within that
        // range.
        if (m_all.files.size() + r.files.size() > std::numeric_limits<quint16>::max())
            return QStringLiteral("the stations have more than %1 hourly files in all: ask for "
                                  "fewer days (--from, --to)")
                .arg(std::numeric_limits<quint16>::max());
        const std::vector<qint32> tags = tagsOf(r);
        const std::vector<qint32> names = namesOf(r);
        // Taken before this station's files are appended: with 10 files already joined, its file 3
        // becomes file 13.
        const auto firstFile = quint16(m_all.files.size());
        for (LogFile f : r.files) {
            f.name.name = station + QLatin1Char('/') + f.name.name;
            m_all.files.push_back(std::move(f));
        }
        // Each index of a passage points into the station's own lists and is translated to the
        // joined ones.
        for (Passage p : r.passages) {
            p.tag = tags[size_t(p.tag)];
            p.names = names[size_t(p.names)];
            p.file = quint16(firstFile + p.file);
            p.reader = readers[p.reader];
            m_all.passages.push_back(p);
        }
        for (Finding &f : r.findings) {
            // A finding without a file has no path to carry the station, so its detail does.
            if (f.file.isEmpty())
                f.detail = station + QStringLiteral(": ") + f.detail;
            else
                f.file = station + QLatin1Char('/') + f.file;
            // The range check guards the array access; a reader outside 1 to MaxReader becomes 0.
            f.reader = f.reader > 0 && f.reader <= MaxReader ? readers[size_t(f.reader)] : 0;
            m_all.findings.push_back(std::move(f));
        }
        return {};
    }

    [[nodiscard]] Recording take()
    {
        // The order of one station's merged passages, the station breaking a tie of time.
        std::sort(m_all.passages.begin(), m_all.passages.end(),
                  [](const Passage &a, const Passage &b) {
                      // Readers and files are numbered station by station, so comparing them after
                      // the time puts the station added first in front. ComputeStatistics depends
                      // on the time order.
                      return std::tie(a.timeMs, a.reader, a.tag, a.durationMs, a.file, a.line)
                          < std::tie(b.timeMs, b.reader, b.tag, b.durationMs, b.file, b.line);
                  });
        // Moves the joined recording out, so this is the last call on the object.
        return std::move(m_all);
    }

private:
    // By the station's reader, the joined one; [0] not 0 when there is no room.
    std::array<quint8, MaxReader + 1> readersOf(const QString &station, const Recording &r)
    {
        // Only readers that occur in a passage or a finding take up one of the joined numbers.
        std::array<bool, MaxReader + 1> used {};
        for (const Passage &p : r.passages)
            used[p.reader] = true;
        for (const Finding &f : r.findings) {
            if (f.reader > 0 && f.reader <= MaxReader)
                used[size_t(f.reader)] = true;
        }
        std::array<quint8, MaxReader + 1> joined {};
        for (int n = 1; n <= MaxReader; ++n) {
            if (!used[size_t(n)])
                continue;
            // The placeholder counts in the size, so a size above MaxReader means that every
            // number is taken.
            if (m_all.readerNames.size() > size_t(MaxReader)) {
                joined[0] = 1;
                break;
            }
            // The next free number: if the first station uses readers 1 and 3, they become 1 and
            // 2, and the next station's first reader becomes 3. The name keeps the station's own
            // number.
            joined[size_t(n)] = quint8(m_all.readerNames.size());
            m_all.readerNames.push_back(station.toUtf8() + ':' + QByteArray::number(n));
            m_all.stationOfReader.push_back(station.toUtf8());
        }
        return joined;
    }

    // A tag seen at several stations is one tag.
    std::vector<qint32> tagsOf(const Recording &r)
    {
        // The result is indexed by the station's tag index and holds the joined index.
        std::vector<qint32> joined;
        for (size_t t = 0; t < r.tags.size(); ++t) {
            auto it = m_tags.constFind(r.tags[t]);
            if (it == m_tags.constEnd()) {
                it = m_tags.insert(r.tags[t], qint32(m_all.tags.size()));
                m_all.tags.push_back(r.tags[t]);
                m_all.tagsWithNames.push_back(false);
            }
            // An empty list counts as names for every tag. One station with names is enough to set
            // the joined flag, and no later station clears it.
            const bool withNames = r.tagsWithNames.empty() || r.tagsWithNames[t];
            if (withNames)
                m_all.tagsWithNames[size_t(*it)] = true;
            joined.push_back(*it);
        }
        return joined;
    }

    std::vector<qint32> namesOf(const Recording &r)
    {
        std::vector<qint32> joined {0}; // a line without names stays one
        for (size_t n = 1; n < r.names.size(); ++n) {
            auto it = m_names.constFind(r.names[n]);
            if (it == m_names.constEnd()) {
                it = m_names.insert(r.names[n], qint32(m_all.names.size()));
                m_all.names.push_back(r.names[n]);
            }
            joined.push_back(*it);
        }
        return joined;
    }

    Recording m_all;
    // From the bytes of a tag or of names to their index in m_all; kept between calls to add so
    // that later stations find the entries of earlier ones.
    QHash<QByteArray, qint32> m_tags;
    QHash<QByteArray, qint32> m_names;
};

} // namespace

Recording ReadStations(const ReportOptions &options, const FolderSetup &setup, QString *problem)
{
    StationJoin join(setup.maxDelayMs);
    const int all = int(setup.files.size());
    int done = 0;
    for (const StationSetup &s : setup.stations) {
        ReportOptions one = options;
        one.folder = QDir(options.folder).filePath(s.name);
        // Progress runs over the files of all stations: with 24 files done before this station,
        // its third is reported as 27. `done` is captured by value, as it stood when the station
        // began.
        if (options.progress)
            one.progress = [&options, all, done](int d, int) { options.progress(done + d, all); };
        Recording r = ReadFolder(one, s.setup);
        // The checks see the station with its own reader numbers and statistics, so they must run
        // before add() moves the findings out of it.
        CheckFolder(r, ComputeStatistics(r), options.checks);
        done += int(s.setup.files.size());
        *problem = join.add(s.name, r);
        // The first station that does not fit ends the reading, and what was joined so far is
        // discarded.
        if (!problem->isEmpty())
            return {};
    }
    return join.take();
}

} // namespace velmora::report
