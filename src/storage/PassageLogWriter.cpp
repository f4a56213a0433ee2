// SPDX-License-Identifier: Apache-2.0
#include "PassageLogWriter.h"

#include "PassageJournal.h"
#include "core/DateTimeText.h"
#include "core/Errors.h"
#include "core/FileText.h"
#include "core/NumberText.h"

#include <QFile>
#include <QFileInfo>
#include <utility>

namespace velmora {

PassageLogWriter::PassageLogWriter(AppState &state, const Clock &clock, PassageJournal &journal)
    : m_state(state)
    , m_clock(clock)
    , m_journal(journal)
{
}

QString PassageLogWriter::HourFileName(const QDateTime &t)
{
    return FormatHourStem(t) + QStringLiteral("0000.txt");
}

QString PassageLogWriter::SetAsideFileName(const QDateTime &t, int k)
{
    // Three digits as long as they suffice; beyond 999 the number simply grows, so the search
    // for a free name always ends.
    const QString number = k <= 999 ? ZeroPad(k, 3) : QString::number(k);
    return FormatHourStem(t) + QStringLiteral("0000_") + number + QStringLiteral(".txt");
}

QString PassageLogWriter::fileForLine() const
{
    // A line that comes while a write is under way is not in it: the write's end leaves the list
    // bound for the hour the write began in, rotated or not.
    if (m_pending)
        return m_pending->currentName;
    return m_state.logFileName.isEmpty() ? HourFileName(m_clock.now()) : m_state.logFileName;
}

void PassageLogWriter::flush()
{
    if (m_state.passageLogReleased || !m_state.logDirty || m_pending)
        return;
    const QString currentName = HourFileName(m_clock.now());
    if (m_state.logFileName.isEmpty())
        m_state.logFileName = currentName;
    const Pending write {m_state.passageLog.size(), currentName};
    m_pending = write;
    m_journal.writeHourFile(m_state.logFileName, JoinCrLf(m_state.passageLog),
                            m_journal.recordedCount());
}

void PassageLogWriter::collect()
{
    if (!m_pending)
        return;
    const auto result = m_journal.takeFileWriteResult();
    if (!result)
        return;
    const Pending done = *std::exchange(m_pending, std::nullopt);
    if (!result->error.isEmpty())
        throw VelmoraError(result->error);
    finish(done);
}

void PassageLogWriter::finishWriting()
{
    if (!m_pending)
        return;
    m_journal.waitUntilWritten();
    collect();
}

void PassageLogWriter::flushNow()
{
    finishWriting();
    flush();
    finishWriting();
}

void PassageLogWriter::finish(const Pending &done)
{
    // Lines that came while the file was written were not in it.
    const bool more = m_state.passageLog.size() > done.lines;
    if (done.currentName != m_state.logFileName) {
        m_state.passageLog.remove(0, done.lines);
        m_state.logFileName = done.currentName;
    }
    if (!more)
        m_state.logDirty = false;
}

void PassageLogWriter::SetAside()
{
    const QString name = HourFileName(m_clock.now());
    if (!QFileInfo::exists(name))
        return;
    QString candidate;
    int k = 1;
    do {
        candidate = SetAsideFileName(m_clock.now(), k);
        ++k;
    } while (QFileInfo::exists(candidate));
    // A failed rename is not reported: the first flush of the hour then replaces the file.
    QFile::rename(name, candidate);
}

} // namespace velmora
