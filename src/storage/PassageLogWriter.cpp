#include "PassageLogWriter.h"

#include "PassageJournal.h"
#include "core/DateTimeText.h"
#include "core/FileText.h"
#include "core/NumberText.h"

#include <QFile>
#include <QFileInfo>

namespace velmora {

PassageLogWriter::PassageLogWriter(AppState &state, const Clock &clock)
    : m_state(state)
    , m_clock(clock)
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

void PassageLogWriter::Timer2Timer()
{
    if (m_state.passageLogReleased || !m_state.logDirty)
        return;
    const QString currentName = HourFileName(m_clock.now());
    if (m_state.logFileName.isEmpty())
        m_state.logFileName = currentName;
    // Raises on failure before anything below runs: the lines and the dirty flag stay.
    WriteFileAtomically(m_state.logFileName, JoinCrLf(m_state.passageLog));
    if (m_journal)
        m_journal->clear();
    if (currentName != m_state.logFileName) {
        m_state.passageLog.clear();
        m_state.logFileName = currentName;
    }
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
