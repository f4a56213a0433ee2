// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "core/AppState.h"
#include "core/Clock.h"

#include <QDateTime>
#include <QString>
#include <optional>

namespace velmora {

class PassageJournal;

// Hourly passage log files in the working directory.
class PassageLogWriter
{
public:
    PassageLogWriter(AppState &state, const Clock &clock);

    // The flush: writes passageLog to the current file, rotating at the hour.
    // Without a journal it writes here and raises "Cannot create file ..." on failure, keeping
    // every line and logDirty. With a journal it hands the bytes to the journal's writer thread
    // and returns at once; collect() finishes the flush when the file is on disk. A tick that
    // comes while the previous write is still under way leaves its lines for the next one.
    void flush();

    // GUI thread, at each tick: the end of a handed-over write. On success the list rotates at
    // the hour and logDirty clears unless lines came meanwhile; a failure is raised here as
    // "Cannot create file ...", with every line and logDirty kept.
    void collect();
    // The same, waiting for the write to end.
    void finishWriting();
    // A flush waited for: for the menu's Disconnect and the close, where recording ends and a
    // failure must be known before going on.
    void flushNow();

    // At start-up: gives an existing file of the current hour the lowest free numbered name.
    void SetAside();

    // The flush's files are written by this journal's thread, and the journal forgets the lines
    // they hold.
    void setJournal(PassageJournal *journal) { m_journal = journal; }

    [[nodiscard]] static QString HourFileName(const QDateTime &t);            // yyyymmdd_hh0000.txt
    [[nodiscard]] static QString SetAsideFileName(const QDateTime &t, int k); // ..._NNN.txt

private:
    // A write under way: how many lines of the list it holds, and the hour's name at its start.
    struct Pending
    {
        qsizetype lines = 0;
        QString currentName;
    };
    void finish(const Pending &done);

    AppState &m_state;
    const Clock &m_clock;
    PassageJournal *m_journal = nullptr;
    std::optional<Pending> m_pending;
};

} // namespace velmora
