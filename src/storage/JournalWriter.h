// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QByteArray>
#include <QString>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace velmora {

// The journal's writer thread. It owns the journal file at `path`: records handed over (bytes
// ending in a line break, numbered from 1 by the caller) are appended and synced, those that
// arrive while a sync runs going into the next one (group commit). It also writes an hourly file
// handed over whole, so that its syncs stay off the caller's thread too, and once that file is on
// disk it drops the records through the file's last number from the journal, and only those.
// Knows nothing of what a record says.
class JournalWriter
{
public:
    using SteadyClock = std::chrono::steady_clock;
    // Told on the writer thread, after each sync, how long each of its records waited from being
    // handed over.
    using SyncObserver = std::function<void(const std::vector<SteadyClock::duration> &waited)>;
    // Asked on the writer thread once an hourly file is on disk, before its records leave the
    // journal; while it says no they stay.
    using ForgetGate = std::function<bool()>;
    // The outcome of a handed-over write of an hourly file: an empty error is success.
    struct FileWriteResult
    {
        QString error;
    };
    // What a record through the written file's last number becomes when the gate keeps it.
    using KeptRecord = std::function<QByteArray(const QByteArray &record)>;

    explicit JournalWriter(QString path);
    // Writes and syncs whatever is still queued, then ends the thread.
    ~JournalWriter();
    JournalWriter(const JournalWriter &) = delete;
    JournalWriter &operator=(const JournalWriter &) = delete;

    [[nodiscard]] const QString &path() const { return m_path; }

    // Queues record number `seq` (one more than the last); returns without waiting for the disk.
    void append(std::uint64_t seq, QByteArray record);
    // A failure of the caller's to make a record, reported through takeError().
    void fail(const QString &message);

    // The writer replaces fileName with bytes (atomically, synced), then drops records 1..through
    // from the journal; those the gate keeps are rewritten by `kept`, when given. One write at a
    // time: call again only after its result.
    void writeHourFile(const QString &fileName, QByteArray bytes, std::uint64_t through,
                       KeptRecord kept = {});
    [[nodiscard]] std::optional<FileWriteResult> takeFileWriteResult();

    // Blocks until everything handed over is written and synced, or the latest attempt failed.
    void waitUntilWritten();
    // The latest failure to journal a record, once per run of failures; empty when there was none.
    [[nodiscard]] QString takeError();

    // Before anything is queued: lets go of the file (another may replace it), and names the
    // records an earlier run left in it, which stay at its head whenever records are dropped.
    void restartWith(QByteArray earlierRecords);

    void setSyncObserver(SyncObserver observer);
    // Returns once a call in progress is over, so an empty gate set at the close is never called
    // again.
    void setForgetGate(ForgetGate gate);

private:
    struct Record
    {
        std::uint64_t seq = 0;
        QByteArray bytes;
        SteadyClock::time_point handedOver;
    };
    struct FileWrite
    {
        QString fileName;
        QByteArray bytes;
        std::uint64_t through = 0;
        KeptRecord kept;
    };

    void run();
    // Under the lock, which they let go while they write.
    void writeFile(std::unique_lock<std::mutex> &lock);
    // False when the writer should end: a failing journal failed again at the close.
    bool journalQueued(std::unique_lock<std::mutex> &lock);
    bool ensureOpen(QString &error);
    bool appendAndSync(const std::vector<Record> &batch, QString &error);
    void forgetThrough(std::uint64_t through);
    void rewriteKept(const FileWrite &job, std::unique_lock<std::mutex> &lock);
    // The journal replaced by the earlier run's records and this run's still in it.
    void rewriteJournal();
    bool mayForget();

    const QString m_path;

    // Shared with the writer thread, under m_mutex.
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<Record> m_queue;
    std::optional<FileWrite> m_fileWrite;
    std::optional<FileWriteResult> m_fileWriteResult;
    bool m_busy = false;
    bool m_failing = false; // the latest attempt to journal failed; its records are still queued
    bool m_retryNow = false; // something came that is worth another attempt while failing
    std::uint64_t m_attempts = 0;
    bool m_stop = false;
    QString m_error;
    bool m_errorReported = false;
    SyncObserver m_syncObserver;
    QByteArray m_carried; // records of an earlier run that could not be restored

    std::mutex m_gateMutex; // held while the gate is asked
    ForgetGate m_forgetGate;

    // The writer thread's own.
    int m_fd = -1;
    qint64 m_fileSize = 0; // bytes of whole records in the file
    std::vector<Record> m_inFile; // this run's records in the file, not yet dropped

    std::thread m_thread; // last: started once everything above exists
};

} // namespace velmora
