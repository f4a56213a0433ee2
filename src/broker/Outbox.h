// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <map>
#include <vector>

namespace velmora {

// The passages not yet settled, in a file of the working directory: a passage is numbered,
// appended and synced before it is sent. It is settled by the broker's acknowledgement, or, when
// the station keeps its passages until they are stored, by the collector's mark. Records are
// lines (tab-separated): "P <id> <message> <seq>" for a passage, "A <id>" for its
// acknowledgement, "S <mark>" for a mark (every seq up to it is settled) and "N <seq>", the
// highest seq given so far, at the start of a rewritten file. Acknowledgements and marks are not
// synced: one lost in a crash only sends a passage again, with its id and seq. The file is
// rewritten, atomically, with the waiting passages alone at the start and whenever settled
// records make up more than the waiting ones (and a little more); its size is thus bounded by the
// passages that wait.
//
// The seq is the station's passage number: it grows by one per passage, in the order passages
// reach this file, and is on disk before any passage carrying it is sent, so no restart or crash
// gives it twice.
//
// Not thread-safe: one thread (the publisher's) owns it.
class Outbox
{
public:
    static inline const QString FileName = QStringLiteral("velmora-outbox.txt");

    struct Entry
    {
        QByteArray id;
        QByteArray message; // one line: no tab, CR or LF (compact JSON escapes them)
        quint64 seq = 0; // 0 until the outbox numbers it
    };

    explicit Outbox(QString path);
    ~Outbox();
    Outbox(const Outbox &) = delete;
    Outbox &operator=(const Outbox &) = delete;

    // The waiting passages in the order they were added, each id once. A torn last record (a
    // crash in the middle of a write) is ignored. Raises "Cannot open file ..." when the file is
    // there but cannot be read.
    [[nodiscard]] static std::vector<Entry> ReadPending(const QString &path);

    // Start-up: reads the file, adds the `restored` passages it does not hold (by id), numbers
    // the passages that have no seq yet, rewrites the file with the waiting ones alone and keeps
    // it open for appending. Returns them in seq order. Raises as ReadPending, or "Cannot create
    // file ...".
    [[nodiscard]] std::vector<Entry> open(const std::vector<Entry> &restored);
    // Numbers the entries that have no seq (their seq and message change in place), appends and
    // syncs. An entry whose id waits already is taken out of `entries`: it keeps its seq. Raises
    // "Cannot create file ..."; what was written before the failure may be in the file, and is
    // harmless there (an id is read once), and the entries keep their seqs for the next try.
    void append(std::vector<Entry> &entries);
    // The broker acknowledged these; appended, unsynced.
    void acknowledge(const std::vector<QByteArray> &ids);
    // The collector stored every seq up to `mark`; appended, unsynced.
    void settleStored(quint64 mark);
    // Settled records outweigh the waiting ones: compact() would shrink the file.
    [[nodiscard]] bool wantsCompaction() const;
    // Rewrites the file with the waiting passages alone. Raises "Cannot create file ...".
    void compact();

    [[nodiscard]] qint64 fileBytes() const { return m_fileBytes; }
    [[nodiscard]] qint64 waitingBytes() const { return m_waitingBytes; }
    [[nodiscard]] std::size_t waiting() const { return m_waiting.size(); }
    [[nodiscard]] quint64 lastSeq() const { return m_lastSeq; }
    [[nodiscard]] const QString &path() const { return m_path; }

private:
    struct Contents
    {
        std::vector<Entry> pending;
        quint64 lastSeq = 0;
    };
    [[nodiscard]] static Contents Read(const QString &path);
    void rewrite(const std::vector<Entry> &pending);
    struct Waiting
    {
        QByteArray id;
        qint64 bytes = 0; // of its record
    };
    void settle(std::map<quint64, Waiting>::iterator it);
    void writeAll(const QByteArray &bytes, bool sync);
    void close();

    QString m_path;
    int m_fd = -1;
    qint64 m_fileBytes = 0;
    qint64 m_waitingBytes = 0; // the records of the waiting passages, and the "N" record
    quint64 m_lastSeq = 0;
    std::map<quint64, Waiting> m_waiting; // by seq
    QHash<QByteArray, quint64> m_seqOf; // id -> seq, of the waiting
};

} // namespace velmora
