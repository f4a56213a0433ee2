// SPDX-License-Identifier: Apache-2.0
#include "PassageStore.h"

#include "core/AppendWhole.h"
#include "core/Errors.h"
#include "core/FileText.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora {

namespace {

// Open files kept for appending; the hours of a day for a few dozen stations.
constexpr std::size_t MaxOpenFiles = 256;

QString SystemText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Matches names such as 20300131_070000.txt and 20300131_070000_001.txt. Files with other names
// are neither read nor cut by load().
bool IsHourFile(const QString &name)
{
    static const QRegularExpression pattern(QStringLiteral("^\\d{8}_\\d{2}0000(_\\d{3})?\\.txt$"));
    return pattern.match(name).hasMatch();
}

} // namespace

PassageStore::PassageStore(QString folder)
    : m_folder(std::move(folder))
{
}

// Only closes descriptors; lines still in m_batch are written by sync() alone.
PassageStore::~PassageStore()
{
    for (const auto &[path, fd] : m_open)
        ::close(fd);
}

// Keeps the first 12 of the hash's 32 bytes, 8 in high and 4 in low, to save memory per passage.
// Keys are never written to disk, so the machine's byte order does not matter.
PassageStore::Key PassageStore::KeyOf(const QByteArray &line)
{
    // The hash the station's id is made of: the same line is the same passage.
    const QByteArray hash
        = QCryptographicHash::hash(DecodeFileBytes(line).toUtf8(), QCryptographicHash::Sha256);
    Key k {};
    std::memcpy(&k.high, hash.constData(), sizeof k.high);
    std::memcpy(&k.low, hash.constData() + sizeof k.high, sizeof k.low);
    return k;
}

bool PassageStore::add(const ReceivedPassage &passage)
{
    Ids &ids = station(passage.station);
    // The key is recorded before the line is on disk, so a second copy that arrives ahead of the
    // sync is a repeat as well. The batch must therefore survive a failed sync, or the passage
    // could not be added again.
    if (!ids.insert(KeyOf(passage.line)).second)
        return false;
    const QString path
        = m_folder + QLatin1Char('/') + passage.station + QLatin1Char('/') + passage.fileName;
    m_batch[path] += passage.line + "\r\n";
    return true;
}

PassageStore::Ids &PassageStore::station(const QString &name)
{
    const auto it = m_stations.find(name);
    if (it != m_stations.end())
        return it->second;
    // Loaded into a local first: if load() raises, the station stays unknown and the next passage
    // tries again, instead of finding an incomplete set.
    Ids ids;
    load(name, ids);
    return m_stations.emplace(name, std::move(ids)).first->second;
}

void PassageStore::load(const QString &name, Ids &ids)
{
    const QDir dir(m_folder + QLatin1Char('/') + name);
    if (!dir.exists())
        return;
    for (const QString &file : dir.entryList(QDir::Files, QDir::Name)) {
        if (!IsHourFile(file))
            continue;
        QFile f(dir.filePath(file));
        if (!f.open(QIODevice::ReadWrite))
            throw VelmoraError::cannotOpen(FullFileName(f.fileName()), f.errorString());
        const QByteArray bytes = f.readAll();
        const qsizetype whole = bytes.lastIndexOf("\r\n") + 2; // 1 when there is no line end
        // For "ab\r\ncd" the last line end is at 2, so whole is 4 and the 2 bytes "cd" are cut.
        // With no line end whole is 1, and the file is emptied.
        const qsizetype keep = whole < 2 ? 0 : whole;
        if (keep < bytes.size()) {
            // The tail of a write that never finished: never synced, never counted as stored.
            if (!f.resize(keep))
                throw VelmoraError::cannotOpen(FullFileName(f.fileName()), f.errorString());
            m_notes << QStringLiteral("%1: removed %2 bytes of an unfinished write at the end")
                           .arg(FullFileName(f.fileName()))
                           .arg(bytes.size() - keep);
        }
        qsizetype start = 0;
        // Lines are hashed without their line end, as add() hashes them; otherwise no stored
        // passage would be recognised.
        for (qsizetype end = bytes.indexOf("\r\n"); end >= 0 && end < keep;
             start = end + 2, end = bytes.indexOf("\r\n", start))
            ids.insert(KeyOf(bytes.mid(start, end - start)));
    }
}

void PassageStore::sync()
{
    while (!m_batch.empty()) {
        const auto it = m_batch.begin();
        appendSynced(it->first, it->second);
        // Erased only once its file is synced. When appendSynced() raises, that file and those
        // after it stay for the next try, while finished ones are not appended twice.
        m_batch.erase(it);
    }
    // Checked after the batch, so one batch may go over the limit. Closed files are opened again
    // when next needed.
    if (m_open.size() > MaxOpenFiles) {
        for (const auto &[path, fd] : m_open)
            ::close(fd);
        m_open.clear();
    }
}

void PassageStore::appendSynced(const QString &path, const QByteArray &bytes)
{
    auto open = m_open.find(path);
    if (open == m_open.end()) {
        const QString folder = QFileInfo(path).path();
        if (!QFileInfo::exists(folder)) {
            if (!QDir().mkpath(folder))
                throw VelmoraError::cannotCreate(FullFileName(path), SystemText(errno));
            SyncFolderOf(folder);
        }
        // Has to be asked before the open, which creates the file.
        const bool isNew = !QFileInfo::exists(path);
        const int fd = ::open(QFile::encodeName(path).constData(),
                              O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0)
            throw VelmoraError::cannotCreate(FullFileName(path), SystemText(errno));
        if (isNew)
            SyncFolderOf(path);
        open = m_open.emplace(path, fd).first;
    }
    const int fd = open->second;
    struct stat before
    {
    };
    ::fstat(fd, &before);
    // The error is kept in a local because the ftruncate and close below may change errno.
    int error = AppendWhole(fd, bytes, before.st_size);
    if (error == 0 && ::fdatasync(fd) != 0)
        error = errno;
    // The file goes back to its size before this append, and the descriptor is dropped so that the
    // next try opens the file afresh.
    if (error != 0) {
        // No half line may stay: the next append would be glued to it.
        (void)!::ftruncate(fd, before.st_size);
        ::close(fd);
        m_open.erase(open);
        throw VelmoraError::cannotCreate(FullFileName(path), SystemText(error));
    }
}

} // namespace velmora
