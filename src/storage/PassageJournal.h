#pragma once

#include "core/AppState.h"
#include "core/Clock.h"
#include "core/PassageSink.h"

#include <QString>

namespace velmora {

// Every passage line also goes, at once and durably, to a journal file in the working directory,
// with the name of the hourly file it is bound for. A successful flush empties the journal; after
// a run that ended without its flush (crash, power cut, kill -9) the next start adds the journaled
// lines to their hourly files. Lines already there are not added again, so a crash between the
// flush and the emptying duplicates nothing.
class PassageJournal final : public PassageSink
{
public:
    static inline const QString FileName = QStringLiteral("velmora-journal.txt");

    PassageJournal(AppState &state, const Clock &clock);
    ~PassageJournal() override;
    PassageJournal(const PassageJournal &) = delete;
    PassageJournal &operator=(const PassageJournal &) = delete;

    void passageRecorded(const QString &line) noexcept override;

    // At start-up, before the set-aside. Raises "Cannot create file ..." when an hourly file
    // cannot be written; the journal is then kept for the next try.
    void Recover();

    // The flush wrote every journaled line.
    void clear() noexcept;

    // The latest failure to journal a line, once; empty when there was none.
    [[nodiscard]] QString takeError();

private:
    bool ensureOpen();

    AppState &m_state;
    const Clock &m_clock;
    QString m_path; // fixed at start: the working directory of the run
    int m_fd = -1;
    QString m_error;
    bool m_errorReported = false;
};

} // namespace velmora
