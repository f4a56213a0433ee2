// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "core/PassageSink.h"

#include <QByteArray>
#include <QString>
#include <array>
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

// Every passage line also goes, durably, to a journal file in the working directory, with the
// name of the hourly file it is bound for. After a run that ended without its flush (crash, power
// cut, kill -9) the next start adds the journaled lines to their hourly files (RecoverJournal).
//
// One writer thread owns the journal file: the GUI thread hands it lines and never waits for a
// disk sync while recording. Lines that arrive while a sync runs go into the next one (group
// commit). The flush's hourly file is written by the same thread, so its syncs stay off the GUI
// thread too; once that file is on disk, the journal forgets the lines the flush wrote, and only
// those.
class PassageJournal final : public PassageSink
{
public:
    static inline const QString FileName = QStringLiteral("velmora-journal.txt");

    // The outcome of a handed-over write of an hourly file: an empty error is success.
    struct FileWriteResult
    {
        QString error;
    };

    using SteadyClock = std::chrono::steady_clock;
    // Told on the writer thread, after each sync, how long each of its lines waited from being
    // handed over; for the programs that measure it.
    using SyncObserver = std::function<void(const std::vector<SteadyClock::duration> &waited)>;

    // `fileForLine` names, on the GUI thread, the hourly file the next flush would write a line
    // handed over now to.
    explicit PassageJournal(std::function<QString()> fileForLine);
    // Writes and syncs whatever is still queued, then ends the writer thread.
    ~PassageJournal() override;
    PassageJournal(const PassageJournal &) = delete;
    PassageJournal &operator=(const PassageJournal &) = delete;

    // GUI thread. Queues the line; returns without waiting for the disk.
    void passageRecorded(const QString &line) noexcept override;

    // At start-up, before the set-aside and before any line is journaled. Adds the journaled
    // lines to their hourly files. The lines of a file that cannot be written stay in the journal
    // through this run's flushes, to be tried again at the next start; the failure is raised as
    // "Cannot create file ..." once every file has been tried.
    void Recover();

    // Lines handed over so far in this run. A flush that wrote the passage list up to now passes
    // this to writeHourFile: those lines, and only they, leave the journal once it is done.
    [[nodiscard]] std::uint64_t recordedCount() const { return m_recorded; }

    // GUI thread. The writer replaces fileName with bytes (atomically, synced) and then forgets
    // journaled lines 1..through. One write at a time: call again only after its result.
    void writeHourFile(const QString &fileName, QByteArray bytes, std::uint64_t through);
    // The outcome of the handed-over write, once it is done.
    [[nodiscard]] std::optional<FileWriteResult> takeFileWriteResult();

    // Blocks until everything handed over is written and synced, or the writer's latest attempt
    // failed. For the close, and for tests.
    void waitUntilWritten();

    // The latest failure to journal a line, once per run of failures; empty when there was none.
    [[nodiscard]] QString takeError();

    // Before the first line is handed over.
    void setSyncObserver(SyncObserver observer);

    // Asked on the writer thread once an hourly file is on disk, before its lines leave the
    // journal: whether everything handed over so far also reached the other place that must
    // not lose it (the broker's outbox). While it says no, the lines stay journaled (the next
    // start adds none of them twice) and so does the rest of their flush. Returns once a call
    // in progress is over, so an empty gate set at the close is never called again.
    using ForgetGate = std::function<bool()>;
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
    };

    void run();
    // Writer thread, under the lock, which they let go while they write.
    void writeFile(std::unique_lock<std::mutex> &lock);
    // False when the writer should end: a failing journal failed again at the close.
    bool journalQueued(std::unique_lock<std::mutex> &lock);
    bool ensureOpen(QString &error);
    bool appendAndSync(const std::vector<Record> &batch, QString &error);
    void forgetThrough(std::uint64_t through);
    bool mayForget();

    const std::function<QString()> m_fileForLine;
    const QString m_path; // fixed at start: the working directory of the run
    std::uint64_t m_recorded = 0; // GUI thread only

    // Shared with the writer thread, under m_mutex.
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<Record> m_queue;
    std::optional<FileWrite> m_fileWrite;
    std::optional<FileWriteResult> m_fileWriteResult;
    bool m_busy = false;
    bool m_failing = false; // the latest attempt to journal failed; its lines are still queued
    bool m_retryNow = false; // something came that is worth another attempt while failing
    std::uint64_t m_attempts = 0;
    bool m_stop = false;
    QString m_error;
    bool m_errorReported = false;
    SyncObserver m_syncObserver;

    std::mutex m_gateMutex; // held while the gate is asked
    ForgetGate m_forgetGate;

    // The writer thread's own.
    int m_fd = -1;
    qint64 m_fileSize = 0; // bytes of whole records in the file
    QByteArray m_carried; // records of an earlier run that could not be restored
    std::vector<Record> m_inFile; // this run's records in the file, not yet flushed

    std::thread m_thread; // last: started once everything above exists
};

} // namespace velmora
