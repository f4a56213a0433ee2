// SPDX-License-Identifier: Apache-2.0
#include "PassageJournal.h"

#include "JournalRecovery.h"
#include "core/Errors.h"
#include "core/FileText.h"

#include <QDir>
#include <QSet>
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
        m_writer.fail(VelmoraError::cannotCreate(m_writer.path(), QString::fromLocal8Bit(e.what()))
                          .message());
    }
}

// A run's first flush names its file by its own hour, so the lines it writes may have been
// journaled for the hour before. Asked on the writer thread, and only when the gate keeps lines.
void PassageJournal::writeHourFile(const QString &fileName, QByteArray bytes, std::uint64_t through)
{
    auto kept = [file = bytes, target = EncodeFileText(fileName),
                 inFile = QSet<QByteArray>()](const QByteArray &record) mutable {
        if (inFile.isEmpty()) {
            for (const QByteArray &line : file.split('\n'))
                inFile.insert(line.endsWith('\r') ? line.chopped(1) : line);
        }
        const qsizetype tab = record.indexOf('\t');
        const QByteArray line = record.mid(tab + 1).chopped(1); // without its line break
        if (tab <= 0 || !inFile.contains(line))
            return record;
        return target + '\t' + line + '\n';
    };
    m_writer.writeHourFile(fileName, std::move(bytes), through, std::move(kept));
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
