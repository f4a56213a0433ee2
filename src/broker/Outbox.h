// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QByteArray>
#include <QString>
#include <vector>

namespace velmora {

// The passages not yet acknowledged by the broker, in a file of the working directory: a
// passage is appended and synced before it is sent, and leaves only when the broker has
// acknowledged it. Records are lines: "P <id> <message>" for a passage, "A <id>" for its
// acknowledgement (tab-separated). Acknowledgements are not synced: one lost in a crash only
// sends that passage again, with its id. The file is rewritten, atomically, with the pending
// passages alone at the start and whenever acknowledged records make up most of it.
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
    };

    explicit Outbox(QString path);
    ~Outbox();
    Outbox(const Outbox &) = delete;
    Outbox &operator=(const Outbox &) = delete;

    // The pending passages in the order they were added, each id once. A torn last record (a
    // crash in the middle of a write) is ignored. Raises "Cannot open file ..." when the file is
    // there but cannot be read.
    [[nodiscard]] static std::vector<Entry> ReadPending(const QString &path);

    // Rewrites the file with these entries alone and keeps it open for appending. Raises
    // "Cannot create file ...".
    void rewrite(const std::vector<Entry> &pending);
    // Appends and syncs. Raises "Cannot create file ..."; what was written before the failure
    // may be in the file, and is harmless there (an id is read once).
    void append(const std::vector<Entry> &entries);
    // Appends, unsynced.
    void acknowledge(const std::vector<QByteArray> &ids);
    // Bytes of acknowledged records and of their acknowledgements since the last rewrite.
    [[nodiscard]] qint64 settledBytes() const { return m_settledBytes; }
    [[nodiscard]] qint64 fileBytes() const { return m_fileBytes; }
    [[nodiscard]] const QString &path() const { return m_path; }

private:
    void writeAll(const QByteArray &bytes, bool sync);
    void close();

    QString m_path;
    int m_fd = -1;
    qint64 m_fileBytes = 0;
    qint64 m_settledBytes = 0;
};

} // namespace velmora
