// SPDX-License-Identifier: Apache-2.0
#include "PassageJournal.h"

#include "JournalRecovery.h"
#include "core/Errors.h"
#include "core/FileText.h"

#include <QDir>
#include <utility>

namespace velmora {

PassageJournal::PassageJournal(std::function<QString()> fileForLine)
    : m_fileForLine(std::move(fileForLine))
    , m_writer(QDir::current().absoluteFilePath(FileName)) // fixed at start: the run's folder
{
}

void PassageJournal::passageRecorded(const QString &line) noexcept
{
    try {
        const QString target = m_fileForLine();
        m_writer.append(++m_recorded, EncodeFileText(target) + '\t' + EncodeFileText(line) + '\n');
    } catch (const std::exception &e) {
        m_writer.fail(
            VelmoraError::cannotCreate(m_writer.path(), QString::fromLocal8Bit(e.what())).message());
    }
}

void PassageJournal::Recover()
{
    // Lets go of the file first: the restore may replace it.
    m_writer.restartWith({});
    const JournalRecovery recovered = RecoverJournal(m_writer.path());
    m_writer.restartWith(recovered.kept);
    if (!recovered.errors.isEmpty())
        throw VelmoraError(recovered.errors.join(QLatin1Char('\n')));
}

} // namespace velmora
