// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QByteArray>
#include <QString>
#include <map>
#include <set>
#include <vector>

namespace velmora {

// Per station, the mark the collector tells it: the highest seq up to which each passage is in
// the station's folder or was settled by the station before (below a message's first_waiting).
// The seqs stored above the mark are kept in a file of the collector's folder, appended to and
// synced after the passages' own files: "S <station> <seq>" for a passage stored, "M <station>
// <mark>" for everything up to the mark. A record lost in a crash only holds a mark back until
// the station sends that passage again. The file is rewritten with the marks and the seqs above
// them at the start and whenever it has grown well past them.
class StoredMarks
{
public:
    static inline const QString FileName = QStringLiteral("velmora-stored-seqs");

    // Reads the file and rewrites it. Raises "Cannot open file ..." or "Cannot create file ...".
    explicit StoredMarks(QString path);
    ~StoredMarks();
    StoredMarks(const StoredMarks &) = delete;
    StoredMarks &operator=(const StoredMarks &) = delete;

    // The passage is in its station's file (synced): counts it for the next sync.
    void stored(const QString &station, quint64 seq, quint64 firstWaiting);
    // Appends and syncs what was counted; the stations it concerned, with their marks. Raises
    // "Cannot create file ...".
    [[nodiscard]] std::map<QString, quint64> sync();
    [[nodiscard]] quint64 mark(const QString &station) const;
    [[nodiscard]] std::map<QString, quint64> marks() const;

private:
    struct Station
    {
        quint64 mark = 0;
        std::set<quint64> above;
    };
    static void Apply(Station &s, char kind, quint64 value);
    void rewrite();
    void writeSynced(const QByteArray &bytes);

    QString m_path;
    int m_fd = -1;
    std::map<QString, Station> m_stations;
    QByteArray m_unsynced;
    std::map<QString, quint64> m_touched;
    qint64 m_records = 0; // in the file since the last rewrite
};

} // namespace velmora
