#pragma once

#include "core/AppState.h"
#include "core/Clock.h"

#include <QDateTime>
#include <QString>

namespace velmora {

class PassageJournal;

// Hourly passage log files in the working directory.
class PassageLogWriter
{
public:
    PassageLogWriter(AppState &state, const Clock &clock);

    // The flush: writes passageLog to the current file, rotating at the hour.
    // Raises "Cannot create file ..." and then keeps every line and logDirty.
    void Timer2Timer();

    // At start-up: gives an existing file of the current hour the lowest free numbered name.
    void SetAside();

    // A successful flush empties this journal: its lines are on disk now.
    void setJournal(PassageJournal *journal) { m_journal = journal; }

    [[nodiscard]] static QString HourFileName(const QDateTime &t);            // yyyymmdd_hh0000.txt
    [[nodiscard]] static QString SetAsideFileName(const QDateTime &t, int k); // ..._NNN.txt

private:
    AppState &m_state;
    const Clock &m_clock;
    PassageJournal *m_journal = nullptr;
};

} // namespace velmora
