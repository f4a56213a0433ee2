// SPDX-License-Identifier: Apache-2.0
#include "JournalWriter.h"

#include "JournalRecovery.h"
#include "core/Errors.h"
#include "core/FileText.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace velmora {

namespace {

// While journaling fails, the next try comes this long after the last (or with the next flush).
constexpr auto RetryAfter = std::chrono::seconds(1);

QString SystemText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

JournalWriter::JournalWriter(QString path)
    : m_path(std::move(path))
    , m_thread([this] { run(); })
{
}

JournalWriter::~JournalWriter()
{
    {
        const std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    m_thread.join();
    if (m_fd >= 0)
        ::close(m_fd);
}

// ---- The caller's thread ----------------------------------------------------------------------

void JournalWriter::append(std::uint64_t seq, QByteArray record)
{
    {
        const std::lock_guard lock(m_mutex);
        m_queue.push_back(Record {seq, std::move(record), SteadyClock::now()});
        m_retryNow = true; // while journaling fails, each new record tries again
    }
    m_wake.notify_one();
}

void JournalWriter::fail(const QString &message)
{
    const std::lock_guard lock(m_mutex);
    m_error = message;
}

void JournalWriter::writeHourFile(const QString &fileName, QByteArray bytes, std::uint64_t through,
                                  KeptRecord kept)
{
    {
        const std::lock_guard lock(m_mutex);
        m_fileWrite = FileWrite {fileName, std::move(bytes), through, std::move(kept)};
        m_fileWriteResult.reset();
    }
    m_wake.notify_one();
}

std::optional<JournalWriter::FileWriteResult> JournalWriter::takeFileWriteResult()
{
    const std::lock_guard lock(m_mutex);
    return std::exchange(m_fileWriteResult, std::nullopt);
}

void JournalWriter::waitUntilWritten()
{
    std::unique_lock lock(m_mutex);
    const std::uint64_t before = m_attempts;
    m_retryNow = true;
    m_wake.notify_one();
    m_idle.wait(lock, [&] {
        return !m_busy && !m_fileWrite && (m_queue.empty() || (m_failing && m_attempts > before));
    });
}

QString JournalWriter::takeError()
{
    const std::lock_guard lock(m_mutex);
    if (m_error.isEmpty() || m_errorReported)
        return {};
    // Reported once per failure streak: a failing disk must not raise a box every passage.
    m_errorReported = true;
    return std::exchange(m_error, QString());
}

void JournalWriter::restartWith(QByteArray earlierRecords)
{
    waitUntilWritten();
    const std::lock_guard lock(m_mutex);
    // Nothing is queued at start-up; should a record have been, its file handle goes, since the
    // journal may have been replaced.
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    m_carried = std::move(earlierRecords);
}

void JournalWriter::setSyncObserver(SyncObserver observer)
{
    const std::lock_guard lock(m_mutex);
    m_syncObserver = std::move(observer);
}

void JournalWriter::setForgetGate(ForgetGate gate)
{
    const std::lock_guard lock(m_gateMutex);
    m_forgetGate = std::move(gate);
}

bool JournalWriter::mayForget()
{
    const std::lock_guard lock(m_gateMutex);
    return !m_forgetGate || m_forgetGate();
}

// ---- Writer thread ----------------------------------------------------------------------------

bool JournalWriter::ensureOpen(QString &error)
{
    if (m_fd >= 0)
        return true;
    m_fd = ::open(QFile::encodeName(m_path).constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC,
                  0644);
    if (m_fd < 0) {
        error = SystemText(errno);
        return false;
    }
    struct stat st = {};
    m_fileSize = ::fstat(m_fd, &st) == 0 ? st.st_size : 0;
    // The journal's own name must survive a power cut too.
    SyncFolderOf(m_path);
    return true;
}

bool JournalWriter::appendAndSync(const std::vector<Record> &batch, QString &error)
{
    if (!ensureOpen(error))
        return false;
    QByteArray bytes;
    for (const Record &r : batch)
        bytes += r.bytes;
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n
            = ::write(m_fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            error = SystemText(n < 0 ? errno : ENOSPC);
            // A record cut short would run into the next one written; the file goes back to its
            // whole records, and the batch is tried again whole.
            if (::ftruncate(m_fd, m_fileSize) != 0) {
                ::close(m_fd);
                m_fd = -1;
            }
            return false;
        }
        done += n;
    }
    if (::fdatasync(m_fd) != 0) {
        error = SystemText(errno);
        if (::ftruncate(m_fd, m_fileSize) != 0) {
            ::close(m_fd);
            m_fd = -1;
        }
        return false;
    }
    m_fileSize += bytes.size();
    return true;
}

// The hourly file holds records 1..through now: the journal keeps the rest and the records an
// earlier run could not restore. A failure here leaves records whose lines are in their files; a
// restore skips them.
void JournalWriter::forgetThrough(std::uint64_t through)
{
    const auto firstKept = std::find_if(m_inFile.begin(), m_inFile.end(),
                                        [&](const Record &r) { return r.seq > through; });
    if (firstKept == m_inFile.begin())
        return;
    m_inFile.erase(m_inFile.begin(), firstKept);
    rewriteJournal();
}

// The file is on disk but its records stay: each may now say something else (which file holds
// its line).
void JournalWriter::rewriteKept(const FileWrite &job, std::unique_lock<std::mutex> &lock)
{
    for (Record &r : m_queue) {
        if (r.seq <= job.through)
            r.bytes = job.kept(r.bytes);
    }
    lock.unlock();
    bool changed = false;
    for (Record &r : m_inFile) {
        if (r.seq > job.through)
            break;
        QByteArray bytes = job.kept(r.bytes);
        changed = changed || bytes != r.bytes;
        r.bytes = std::move(bytes);
    }
    if (changed)
        rewriteJournal();
    lock.lock();
}

void JournalWriter::rewriteJournal()
{
    QByteArray carried;
    {
        const std::lock_guard lock(m_mutex);
        carried = m_carried;
    }
    QByteArray bytes = carried;
    for (const Record &r : m_inFile)
        bytes += r.bytes;
    try {
        ReplaceJournal(m_path, bytes);
    } catch (const VelmoraError &) {
        return;
    }
    // The name may hold another file now, and an emptied one is appended to from its start.
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    QString error;
    ensureOpen(error);
}

void JournalWriter::run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        if (m_failing) {
            // Not every moment: at the next line, flush or close, or after a while.
            m_wake.wait_for(lock, RetryAfter,
                            [this] { return m_stop || m_fileWrite || m_retryNow; });
        } else {
            m_wake.wait(lock, [this] { return m_stop || m_fileWrite || !m_queue.empty(); });
        }
        m_retryNow = false;
        if (m_fileWrite) {
            writeFile(lock);
            continue;
        }
        if (!m_queue.empty()) {
            if (journalQueued(lock))
                continue;
            break; // the close gave a failing journal one more try
        }
        if (m_stop)
            break;
    }
}

void JournalWriter::writeFile(std::unique_lock<std::mutex> &lock)
{
    FileWrite job = std::move(*m_fileWrite);
    m_fileWrite.reset();
    m_busy = true;
    lock.unlock();
    FileWriteResult result;
    try {
        WriteFileAtomically(job.fileName, job.bytes);
    } catch (const VelmoraError &e) {
        result.error = e.message();
    }
    const bool written = result.error.isEmpty();
    const bool forget = written && mayForget();
    lock.lock();
    if (written && !forget && job.kept) {
        rewriteKept(job, lock);
    } else if (forget) {
        // Records of the file that did not reach the journal yet need not go there now.
        while (!m_queue.empty() && m_queue.front().seq <= job.through)
            m_queue.pop_front();
        if (m_queue.empty())
            m_failing = false; // nothing left to try again
        lock.unlock();
        forgetThrough(job.through);
        lock.lock();
    }
    m_fileWriteResult = std::move(result);
    m_busy = false;
    m_idle.notify_all();
}

bool JournalWriter::journalQueued(std::unique_lock<std::mutex> &lock)
{
    // Every line queued by now goes into this one sync; later ones wait for the next.
    std::vector<Record> batch(std::make_move_iterator(m_queue.begin()),
                              std::make_move_iterator(m_queue.end()));
    m_queue.clear();
    m_busy = true;
    lock.unlock();
    QString error;
    const bool ok = appendAndSync(batch, error);
    const auto synced = SteadyClock::now();
    lock.lock();
    m_busy = false;
    ++m_attempts;
    if (ok) {
        if (m_syncObserver) {
            std::vector<SteadyClock::duration> waited;
            waited.reserve(batch.size());
            for (const Record &r : batch)
                waited.push_back(synced - r.handedOver);
            m_syncObserver(waited);
        }
        m_inFile.insert(m_inFile.end(), std::make_move_iterator(batch.begin()),
                        std::make_move_iterator(batch.end()));
        m_failing = false;
        // A run of failures that was told is over: its latest error is not told again.
        if (m_errorReported)
            m_error.clear();
        m_errorReported = false;
        m_idle.notify_all();
        return true;
    }
    // The records stay queued, in order, ahead of those that came meanwhile.
    m_queue.insert(m_queue.begin(), std::make_move_iterator(batch.begin()),
                   std::make_move_iterator(batch.end()));
    m_error = VelmoraError::cannotCreate(m_path, error).message();
    const bool retriedAtStop = m_stop && m_failing;
    m_failing = true;
    m_idle.notify_all();
    return !retriedAtStop;
}

} // namespace velmora
