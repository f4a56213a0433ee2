// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "core/AppState.h"
#include "core/Clock.h"

#include <QDateTime>
#include <QString>
#include <optional>

namespace velmora {

class PassageJournal;

// Hourly passage log files in the working directory. The journal's writer thread writes them.
class PassageLogWriter
{
public:
    PassageLogWriter(AppState &state, const Clock &clock, PassageJournal &journal);

    // The flush: hands passageLog, as the current file's bytes, to the journal's writer thread
    // and returns at once; collect() finishes it when the file is on disk, and the journal
    // forgets the lines it holds. A tick that comes while the previous write is still under way
    // leaves its lines for the next one.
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

    // The file the next flush writes a line recorded now to: the list's file, the hour's that a
    // write under way rotates to, or the current hour's when none is named yet.
    [[nodiscard]] QString fileForLine() const;

    // At start-up: gives an existing file of the current hour the lowest free numbered name.
    void SetAside();

    [[nodiscard]] static QString HourFileName(const QDateTime &t); // yyyymmdd_hh0000.txt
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
    PassageJournal &m_journal;
    std::optional<Pending> m_pending;
};

} // namespace velmora
