// SPDX-License-Identifier: Apache-2.0
#include "Outbox.h"

#include "core/Errors.h"
#include "core/FileText.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace velmora {

namespace {

QString SystemText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

QByteArray Record(const Outbox::Entry &e)
{
    return "P\t" + e.id + '\t' + e.message + '\n';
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
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

std::vector<Outbox::Entry> Outbox::ReadPending(const QString &path)
{
    if (!QFileInfo::exists(path))
        return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw VelmoraError::cannotOpen(FullFileName(path), file.errorString());
    const QByteArray bytes = file.readAll();

    std::vector<Entry> entries;
    QHash<QByteArray, qsizetype> at; // id -> index in entries
    std::vector<bool> gone;
    qsizetype start = 0;
    for (qsizetype end = bytes.indexOf('\n'); end >= 0; start = end + 1, end = bytes.indexOf('\n', start)) {
        const QByteArray record = bytes.mid(start, end - start);
        const QList<QByteArray> f = record.split('\t');
        if (f.size() == 3 && f[0] == "P" && !f[1].isEmpty()) {
            if (!at.contains(f[1])) {
                at.insert(f[1], qsizetype(entries.size()));
                entries.push_back({f[1], f[2]});
                gone.push_back(false);
            }
        } else if (f.size() == 2 && f[0] == "A") {
            const auto it = at.constFind(f[1]);
            if (it != at.cend())
                gone[size_t(*it)] = true;
        }
    }
    std::vector<Entry> pending;
    for (size_t i = 0; i < entries.size(); ++i) {
        if (!gone[i])
            pending.push_back(std::move(entries[i]));
    }
    return pending;
}

void Outbox::rewrite(const std::vector<Entry> &pending)
{
    QByteArray bytes;
    for (const Entry &e : pending)
        bytes += Record(e);
    close();
    WriteFileAtomically(m_path, bytes);
    m_fd = ::open(QFile::encodeName(m_path).constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (m_fd < 0)
        throw VelmoraError::cannotCreate(FullFileName(m_path), SystemText(errno));
    m_fileBytes = bytes.size();
    m_settledBytes = 0;
}

void Outbox::append(const std::vector<Entry> &entries)
{
    QByteArray bytes;
    for (const Entry &e : entries)
        bytes += Record(e);
    writeAll(bytes, true);
}

void Outbox::acknowledge(const std::vector<QByteArray> &ids)
{
    QByteArray bytes;
    for (const QByteArray &id : ids)
        bytes += "A\t" + id + '\n';
    writeAll(bytes, false);
    // The passage's own record is settled too; its size is not kept, so count it as the same.
    m_settledBytes += 2 * bytes.size();
}

void Outbox::writeAll(const QByteArray &bytes, bool sync)
{
    if (m_fd < 0) {
        m_fd = ::open(QFile::encodeName(m_path).constData(),
                      O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
        if (m_fd < 0)
            throw VelmoraError::cannotCreate(FullFileName(m_path), SystemText(errno));
    }
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(m_fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const int error = n < 0 ? errno : ENOSPC;
            // A torn record would be read as garbage and skipped; the next write starts a
            // fresh line so that it is not glued to it.
            if (done > 0)
                (void)!::write(m_fd, "\n", 1);
            throw VelmoraError::cannotCreate(FullFileName(m_path), SystemText(error));
        }
        done += n;
    }
    m_fileBytes += bytes.size();
    if (sync && ::fdatasync(m_fd) != 0)
        throw VelmoraError::cannotCreate(FullFileName(m_path), SystemText(errno));
}

} // namespace velmora
