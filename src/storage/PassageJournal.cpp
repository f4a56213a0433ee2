// SPDX-License-Identifier: Apache-2.0
#include "PassageJournal.h"

#include "PassageLogWriter.h"
#include "core/Errors.h"
#include "core/FileText.h"
#include "core/TextConversion.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QList>
#include <QSet>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace velmora {

namespace {

constexpr std::size_t LatencyBuckets = 20001; // 0.0 .. 2000.0 ms by tenths, then the rest
// While journaling fails, the next try comes this long after the last (or with the next flush).
constexpr auto RetryAfter = std::chrono::seconds(1);

QString SystemText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// The journal's records by the file they belong to; the files in the order of their first record.
struct JournalByFile
{
    QStringList targets;
    QHash<QString, QStringList> lines;
    QHash<QString, QByteArray> records;
};

JournalByFile GroupByFile(const QByteArray &bytes)
{
    JournalByFile out;
    for (const QByteArray &record : bytes.split('\n')) {
        const qsizetype tab = record.indexOf('\t');
        if (tab <= 0)
            continue;
        const QString target = DecodeFileBytes(record.left(tab));
        if (target.contains(QLatin1Char('/')))
            continue; // only bare names of this folder
        if (!out.lines.contains(target))
            out.targets << target;
        out.lines[target] << DecodeFileBytes(record.mid(tab + 1));
        out.records[target] += record + '\n';
    }
    return out;
}

// Appends to the file the lines it does not hold yet; raises when it cannot.
void AddMissingLines(const QString &target, const QStringList &lines)
{
    QStringList content;
    if (QFileInfo::exists(target))
        content = SplitLines(ReadTextFile(target));
    const QSet<QString> present(content.cbegin(), content.cend());
    bool added = false;
    for (const QString &line : lines) {
        if (!present.contains(line)) {
            content << line;
            added = true;
        }
    }
    if (added)
        WriteFileAtomically(target, JoinCrLf(content));
}

// Leaves the journal holding these records only, on disk.
void ReplaceJournal(const QString &path, const QByteArray &kept)
{
    if (!kept.isEmpty()) {
        WriteFileAtomically(path, kept);
        return;
    }
    QFile::resize(path, 0);
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CLOEXEC);
    if (fd >= 0) {
        ::fdatasync(fd);
        ::close(fd);
    }
}

} // namespace

PassageJournal::PassageJournal(AppState &state, const Clock &clock)
    : m_state(state)
    , m_clock(clock)
    , m_path(QDir::current().absoluteFilePath(FileName))
    , m_latency(LatencyBuckets, 0)
    , m_thread([this] { run(); })
{
}

PassageJournal::~PassageJournal()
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

// ---- GUI thread -------------------------------------------------------------------------------

void PassageJournal::passageRecorded(const QString &line) noexcept
{
    try {
        // The file the next flush would write this line to.
        const QString target = m_state.logFileName.isEmpty()
            ? PassageLogWriter::HourFileName(m_clock.now())
            : m_state.logFileName;
        Record record {++m_recorded, EncodeFileText(target) + '\t' + EncodeFileText(line) + '\n',
                       SteadyClock::now()};
        {
            const std::lock_guard lock(m_mutex);
            m_queue.push_back(std::move(record));
            m_retryNow = true; // while journaling fails, each new line tries again
        }
        m_wake.notify_one();
    } catch (const std::exception &e) {
        const std::lock_guard lock(m_mutex);
        m_error = VelmoraError::cannotCreate(m_path, QString::fromLocal8Bit(e.what())).message();
    }
}

void PassageJournal::writeHourFile(const QString &fileName, QByteArray bytes, std::uint64_t through)
{
    {
        const std::lock_guard lock(m_mutex);
        m_fileWrite = FileWrite {fileName, std::move(bytes), through};
        m_fileWriteResult.reset();
    }
    m_wake.notify_one();
}

std::optional<PassageJournal::FileWriteResult> PassageJournal::takeFileWriteResult()
{
    const std::lock_guard lock(m_mutex);
    return std::exchange(m_fileWriteResult, std::nullopt);
}

void PassageJournal::waitUntilWritten()
{
    std::unique_lock lock(m_mutex);
    const std::uint64_t before = m_attempts;
    m_retryNow = true;
    m_wake.notify_one();
    m_idle.wait(lock, [&] {
        return !m_busy && !m_fileWrite && (m_queue.empty() || (m_failing && m_attempts > before));
    });
}

QString PassageJournal::takeError()
{
    const std::lock_guard lock(m_mutex);
    if (m_error.isEmpty() || m_errorReported)
        return {};
    // Reported once per failure streak: a failing disk must not raise a box every passage.
    m_errorReported = true;
    return std::exchange(m_error, QString());
}

PassageJournal::SyncFigures PassageJournal::syncFigures() const
{
    const std::lock_guard lock(m_mutex);
    SyncFigures f;
    f.syncs = m_syncs;
    for (const std::uint32_t n : m_latency)
        f.lines += n;
    if (f.lines == 0)
        return f;
    // The smallest bucket at or below which the share of lines lies, as its upper edge.
    const auto quantile = [&](double share) {
        const auto wanted = static_cast<std::uint64_t>(std::ceil(share * double(f.lines)));
        std::uint64_t seen = 0;
        for (std::size_t i = 0; i < m_latency.size(); ++i) {
            seen += m_latency[i];
            if (seen >= wanted)
                return i + 1 < m_latency.size() ? double(i + 1) / 10.0 : m_latencyMaxMs;
        }
        return m_latencyMaxMs;
    };
    f.medianMs = quantile(0.5);
    f.p99Ms = quantile(0.99);
    f.maxMs = m_latencyMaxMs;
    return f;
}

void PassageJournal::Recover()
{
    waitUntilWritten();
    {
        // Nothing is queued at start-up; should a line have been, its file handle goes, since
        // the journal may be replaced below.
        const std::lock_guard lock(m_mutex);
        if (m_fd >= 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    QFile file(m_path);
    if (!file.exists() || file.size() == 0)
        return;
    if (!file.open(QIODevice::ReadOnly))
        throw VelmoraError::cannotOpen(m_path, file.errorString());
    QByteArray bytes = file.readAll();
    file.close();
    // A record cut short by the crash was never complete; it is not a passage to restore.
    const qsizetype end = bytes.lastIndexOf('\n');
    const bool cutShort = end + 1 != bytes.size();
    bytes.truncate(end + 1);

    const JournalByFile journal = GroupByFile(bytes);
    // Every file gets its try; one that cannot be written keeps its lines in the journal.
    QStringList errors;
    QByteArray kept;
    for (const QString &target : journal.targets) {
        try {
            AddMissingLines(target, journal.lines.value(target));
        } catch (const VelmoraError &e) {
            errors << e.message();
            kept += journal.records.value(target);
        }
    }
    if (kept != bytes || cutShort) {
        try {
            ReplaceJournal(m_path, kept);
        } catch (const VelmoraError &e) {
            // The journal keeps lines that are in their files now: the next start finds them
            // there and adds nothing twice.
            errors << e.message();
        }
    }
    {
        const std::lock_guard lock(m_mutex);
        m_carried = kept;
    }
    if (!errors.isEmpty())
        throw VelmoraError(errors.join(QLatin1Char('\n')));
}

// ---- Writer thread ----------------------------------------------------------------------------

bool PassageJournal::ensureOpen(QString &error)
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

bool PassageJournal::appendAndSync(const std::vector<Record> &batch, QString &error)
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

// The hourly file holds lines 1..through now: the journal keeps the rest and the lines an earlier
// run could not restore. A failure here leaves lines that are in their files; a restore skips
// them.
void PassageJournal::forgetThrough(std::uint64_t through)
{
    const auto firstKept = std::find_if(m_inFile.begin(), m_inFile.end(),
                                        [&](const Record &r) { return r.seq > through; });
    if (firstKept == m_inFile.begin())
        return;
    m_inFile.erase(m_inFile.begin(), firstKept);
    QByteArray carried;
    {
        const std::lock_guard lock(m_mutex);
        carried = m_carried;
    }
    QString error;
    if (m_inFile.empty() && carried.isEmpty()) {
        if (ensureOpen(error) && ::ftruncate(m_fd, 0) == 0) {
            ::fdatasync(m_fd);
            m_fileSize = 0;
        }
        return;
    }
    QByteArray bytes = carried;
    for (const Record &r : m_inFile)
        bytes += r.bytes;
    try {
        WriteFileAtomically(m_path, bytes);
    } catch (const VelmoraError &) {
        return;
    }
    // The name now holds another file: append to that one.
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    ensureOpen(error);
}

void PassageJournal::run()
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

void PassageJournal::writeFile(std::unique_lock<std::mutex> &lock)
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
    lock.lock();
    if (result.error.isEmpty()) {
        // Lines of the file that did not reach the journal yet need not go there now.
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

bool PassageJournal::journalQueued(std::unique_lock<std::mutex> &lock)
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
        ++m_syncs;
        for (const Record &r : batch) {
            const double ms
                = std::chrono::duration<double, std::milli>(synced - r.handedOver).count();
            m_latencyMaxMs = std::max(m_latencyMaxMs, ms);
            m_latency[std::min(LatencyBuckets - 1, static_cast<std::size_t>(ms * 10.0))]++;
        }
        m_inFile.insert(m_inFile.end(), std::make_move_iterator(batch.begin()),
                        std::make_move_iterator(batch.end()));
        m_failing = false;
        m_errorReported = false;
        m_idle.notify_all();
        return true;
    }
    // The lines stay queued, in order, ahead of those that came meanwhile.
    m_queue.insert(m_queue.begin(), std::make_move_iterator(batch.begin()),
                   std::make_move_iterator(batch.end()));
    m_error = VelmoraError::cannotCreate(m_path, error).message();
    const bool retriedAtStop = m_stop && m_failing;
    m_failing = true;
    m_idle.notify_all();
    return !retriedAtStop;
}

} // namespace velmora
