// SPDX-License-Identifier: Apache-2.0
#include "Outbox.h"

#include "PassageMessage.h"
#include "core/AppendWhole.h"
#include "core/Errors.h"
#include "core/FileText.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace velmora {

namespace {

// Settled bytes the file may hold beyond the waiting ones before it is compacted: keeps a short
// backlog from rewriting the file at every acknowledgement.
constexpr qint64 SlackBytes = 256 * 1024;

QString SystemText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// The id and message go in unescaped, so neither may hold a tab or a line feed: Read splits on
// both and would skip or misread the record.
QByteArray Record(const Outbox::Entry &e)
{
    return "P\t" + e.id + '\t' + e.message + '\t' + QByteArray::number(e.seq) + '\n';
}

// Rewriting drops the settled passages and their seqs with them. Without this record, a file with
// nothing left waiting would start again at 1 and give numbers twice.
QByteArray LastSeqRecord(quint64 seq)
{
    return "N\t" + QByteArray::number(seq) + '\n';
}

} // namespace

Outbox::Outbox(QString path)
    : m_path(std::move(path))
{
}

Outbox::~Outbox()
{
    close();
}

void Outbox::close()
{
    // -1 means no open file, so closing again, as the destructor may after a failed rewrite(),
    // does nothing.
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

std::vector<Outbox::Entry> Outbox::ReadPending(const QString &path)
{
    return Read(path).pending;
}

Outbox::Contents Outbox::Read(const QString &path)
{
    Contents c;
    // No file yet is an empty outbox, not an error.
    if (!QFileInfo::exists(path))
        return c;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw VelmoraError::cannotOpen(FullFileName(path), file.errorString());
    const QByteArray bytes = file.readAll();

    std::vector<Entry> entries;
    QHash<QByteArray, qsizetype> at; // id -> index in entries
    std::vector<bool> gone;
    quint64 mark = 0;
    qsizetype start = 0;
    // Only text ended by a line feed is parsed, so a torn last record is never looked at.
    for (qsizetype end = bytes.indexOf('\n'); end >= 0;
         start = end + 1, end = bytes.indexOf('\n', start)) {
        const QList<QByteArray> f = bytes.mid(start, end - start).split('\t');
        bool numbered = true;
        // Files of before the seq have passages of three fields: numbered at the next start.
        const quint64 seq = f.size() == 4 ? f[3].toULongLong(&numbered) : 0;
        if ((f.size() == 3 || f.size() == 4) && numbered && f[0] == "P" && !f[1].isEmpty()) {
            // Taken before the check for a repeated id: a seq counts as given even when its record
            // adds no passage.
            c.lastSeq = std::max(c.lastSeq, seq);
            if (!at.contains(f[1])) {
                at.insert(f[1], qsizetype(entries.size()));
                entries.push_back({f[1], f[2], seq});
                gone.push_back(false);
            }
        } else if (f.size() == 2 && f[0] == "A") {
            const auto it = at.constFind(f[1]);
            if (it != at.cend())
                gone[size_t(*it)] = true;
        } else if (f.size() == 2 && (f[0] == "S" || f[0] == "N")) {
            bool ok = false;
            const quint64 value = f[1].toULongLong(&ok);
            if (ok && f[0] == "S")
                mark = std::max(mark, value);
            else if (ok)
                c.lastSeq = std::max(c.lastSeq, value);
        }
    }
    for (size_t i = 0; i < entries.size(); ++i) {
        // Marks are applied after the whole file is read, the highest one winning. With a mark of
        // 7, seqs 6 and 7 go and 8 stays; a passage without a seq can only be settled by its id.
        if (!gone[i] && (entries[i].seq == 0 || entries[i].seq > mark))
            c.pending.push_back(std::move(entries[i]));
    }
    return c;
}

std::vector<Outbox::Entry> Outbox::open(const std::vector<Entry> &restored)
{
    Contents c = Read(m_path);
    QSet<QByteArray> known;
    for (const Entry &e : c.pending)
        known.insert(e.id);
    for (const Entry &e : restored) {
        if (!known.contains(e.id)) {
            // Also keeps an id that `restored` holds twice from being added twice.
            known.insert(e.id);
            c.pending.push_back({e.id, e.message, 0});
        }
    }
    // The numbered ones keep their seqs and come first, in seq order.
    std::stable_sort(c.pending.begin(), c.pending.end(), [](const Entry &a, const Entry &b) {
        // Seqs 0, 5, 0, 3 become 3, 5, 0, 0, the two unnumbered ones in their former order. With 5
        // the highest seq given, they then get 6 and 7, both naming 3 as the first waiting.
        return a.seq != 0 && (b.seq == 0 || a.seq < b.seq);
    });
    m_lastSeq = c.lastSeq;
    quint64 firstWaiting = 0;
    for (Entry &e : c.pending) {
        if (e.seq == 0) {
            e.seq = ++m_lastSeq;
            e.message = NumberedMessage(e.message, e.seq, firstWaiting ? firstWaiting : e.seq);
        }
        if (!firstWaiting)
            firstWaiting = e.seq;
    }
    rewrite(c.pending);
    return c.pending;
}

void Outbox::rewrite(const std::vector<Entry> &pending)
{
    QByteArray bytes = LastSeqRecord(m_lastSeq);
    for (const Entry &e : pending)
        bytes += Record(e);
    // The descriptor belongs to the file about to be replaced, so it must not serve later appends.
    // If the replacement fails, writeAll() opens the path again.
    close();
    WriteFileAtomically(m_path, bytes);
    m_fd = ::open(QFile::encodeName(m_path).constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (m_fd < 0)
        throw VelmoraError::cannotCreate(FullFileName(m_path), SystemText(errno));
    m_fileBytes = bytes.size();
    // The whole new file counts as waiting, the "N" record included, so wantsCompaction() is false
    // right after a rewrite.
    m_waitingBytes = bytes.size();
    m_waiting.clear();
    m_seqOf.clear();
    for (const Entry &e : pending) {
        m_waiting.emplace(e.seq, Waiting {e.id, Record(e).size()});
        m_seqOf.insert(e.id, e.seq);
    }
}

void Outbox::append(std::vector<Entry> &entries)
{
    QByteArray bytes;
    std::vector<Entry> kept;
    kept.reserve(entries.size());
    for (Entry &e : entries) {
        const auto waiting = m_seqOf.constFind(e.id);
        // One seq per passage: a passage handed over again while it waits keeps the one it has.
        if (waiting != m_seqOf.cend() && *waiting != e.seq)
            continue;
        if (e.seq == 0) {
            e.seq = ++m_lastSeq;
            const quint64 firstWaiting = m_waiting.empty() ? e.seq : m_waiting.begin()->first;
            e.message = NumberedMessage(e.message, e.seq, firstWaiting);
        }
        const QByteArray record = Record(e);
        bytes += record;
        // A retried entry was counted the first time; its second record only adds to the file's
        // size.
        if (waiting == m_seqOf.cend()) {
            m_waiting.emplace(e.seq, Waiting {e.id, record.size()});
            m_seqOf.insert(e.id, e.seq);
            m_waitingBytes += record.size();
        }
        kept.push_back(std::move(e));
    }
    // Must come before the write: if that raises, the caller already holds the numbered entries to
    // try again with.
    entries = std::move(kept);
    writeAll(bytes, true);
}

void Outbox::settle(std::map<quint64, Waiting>::iterator it)
{
    m_waitingBytes -= it->second.bytes;
    m_seqOf.remove(it->second.id);
    m_waiting.erase(it);
}

void Outbox::acknowledge(const std::vector<QByteArray> &ids)
{
    QByteArray bytes;
    for (const QByteArray &id : ids) {
        bytes += "A\t" + id + '\n';
        const auto seq = m_seqOf.constFind(id);
        if (seq != m_seqOf.cend())
            settle(m_waiting.find(*seq));
    }
    writeAll(bytes, false);
}

void Outbox::settleStored(quint64 mark)
{
    auto it = m_waiting.begin();
    // A mark below the lowest waiting seq writes nothing, so a repeated mark does not grow the
    // file.
    if (it == m_waiting.end() || it->first > mark)
        return;
    while (it != m_waiting.end() && it->first <= mark) {
        const auto next = std::next(it);
        settle(it);
        it = next;
    }
    writeAll("S\t" + QByteArray::number(mark) + '\n', false);
}

bool Outbox::wantsCompaction() const
{
    // With 10 KiB waiting, the rest must exceed 256 KiB; with 1 MiB waiting, it must exceed 1 MiB.
    return m_fileBytes - m_waitingBytes > std::max(m_waitingBytes, SlackBytes);
}

void Outbox::compact()
{
    // Memory holds only ids, seqs and sizes, so the messages have to come from the file.
    const Contents c = Read(m_path);
    rewrite(c.pending);
}

void Outbox::writeAll(const QByteArray &bytes, bool sync)
{
    if (m_fd < 0) {
        m_fd = ::open(QFile::encodeName(m_path).constData(),
                      O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
        if (m_fd < 0)
            throw VelmoraError::cannotCreate(FullFileName(m_path), SystemText(errno));
    }
    if (const int error = AppendWhole(m_fd, bytes, off_t(m_fileBytes)))
        throw VelmoraError::cannotCreate(FullFileName(m_path), SystemText(error));
    m_fileBytes += bytes.size();
    if (sync && ::fdatasync(m_fd) != 0)
        throw VelmoraError::cannotCreate(FullFileName(m_path), SystemText(errno));
}

} // namespace velmora
