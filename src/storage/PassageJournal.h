// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "JournalWriter.h"
#include "core/PassageSink.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>

namespace velmora {

// Every passage line also goes, durably, to a journal file in the working directory, with the
// name of the hourly file it is bound for. After a run that ended without its flush (crash, power
// cut, kill -9) the next start adds the journaled lines to their hourly files (RecoverJournal).
//
// The GUI thread hands each line to the journal's writer thread (JournalWriter) and never waits
// for a disk sync while recording. The flush's hourly file is written by the same thread; once
// that file is on disk, the journal forgets the lines the flush wrote, and only those.

class PassageJournal final : public PassageSink
{
public:
    static inline const QString FileName = QStringLiteral("velmora-journal.txt");

    using FileWriteResult = JournalWriter::FileWriteResult;
    using SteadyClock = JournalWriter::SteadyClock;
    // Told on the writer thread, after each sync, how long each of its lines waited from being
    // handed over; for the programs that measure it.
    using SyncObserver = JournalWriter::SyncObserver;

    // `fileForLine` names, on the GUI thread, the hourly file the next flush would write a line
    // handed over now to.
    explicit PassageJournal(std::function<QString()> fileForLine);
    // Writes and syncs whatever is still queued, then ends the writer thread.
    ~PassageJournal() override = default;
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
    // journaled lines 1..through. Those the forget gate keeps name fileName from then on if it
    // holds them: a restore must add them to no other file. One write at a time: call again only
    // after its result.
    void writeHourFile(const QString &fileName, QByteArray bytes, std::uint64_t through);
    // The outcome of the handed-over write, once it is done.
    [[nodiscard]] std::optional<FileWriteResult> takeFileWriteResult()
    {
        return m_writer.takeFileWriteResult();
    }

    // Blocks until everything handed over is written and synced, or the writer's latest attempt
    // failed. For the close, and for tests.
    void waitUntilWritten() { m_writer.waitUntilWritten(); }

    // The latest failure to journal a line, once per run of failures; empty when there was none.
    [[nodiscard]] QString takeError() { return m_writer.takeError(); }

    // Before the first line is handed over.
    void setSyncObserver(SyncObserver observer) { m_writer.setSyncObserver(std::move(observer)); }

    // Asked on the writer thread once an hourly file is on disk, before its lines leave the
    // journal: whether everything handed over so far also reached the other place that must
    // not lose it (the broker's outbox). While it says no, the lines stay journaled (the next
    // start adds none of them twice) and so does the rest of their flush. Returns once a call
    // in progress is over, so an empty gate set at the close is never called again.
    using ForgetGate = JournalWriter::ForgetGate;
    void setForgetGate(ForgetGate gate) { m_writer.setForgetGate(std::move(gate)); }

private:
    const std::function<QString()> m_fileForLine;
    std::uint64_t m_recorded = 0; // GUI thread only
    JournalWriter m_writer; // last: its thread starts once everything above exists
};

} // namespace velmora
