// SPDX-License-Identifier: Apache-2.0
#include "JournalRecovery.h"

#include "core/Errors.h"
#include "core/FileText.h"
#include "core/TextConversion.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <fcntl.h>
#include <unistd.h>

namespace velmora {

namespace {

// The journal's records by the file they belong to; the files in the order of their first record.
struct JournalByFile
{
    QStringList targets;
    QHash<QString, QStringList> lines;
    QHash<QString, QByteArray> records;
};

JournalByFile GroupByFile(const QByteArray &bytes)
{
    JournalByFile out;
    for (const QByteArray &record : bytes.split('\n')) {
        const qsizetype tab = record.indexOf('\t');
        if (tab <= 0)
            continue;
        const QString target = DecodeFileBytes(record.left(tab));
        if (target.contains(QLatin1Char('/')))
            continue; // only bare names of this folder
        if (!out.lines.contains(target))
            out.targets << target;
        out.lines[target] << DecodeFileBytes(record.mid(tab + 1));
        out.records[target] += record + '\n';
    }
    return out;
}

// Appends to the file the lines it does not hold yet; raises when it cannot.
void AddMissingLines(const QString &target, const QStringList &lines)
{
    QStringList content;
    if (QFileInfo::exists(target))
        content = SplitLines(ReadTextFile(target));
    const QSet<QString> present(content.cbegin(), content.cend());
    bool added = false;
    for (const QString &line : lines) {
        if (!present.contains(line)) {
            content << line;
            added = true;
        }
    }
    if (added)
        WriteFileAtomically(target, JoinCrLf(content));
}

} // namespace

JournalRecovery RecoverJournal(const QString &journalPath)
{
    JournalRecovery out;
    QFile file(journalPath);
    if (!file.exists() || file.size() == 0)
        return out;
    if (!file.open(QIODevice::ReadOnly))
        throw VelmoraError::cannotOpen(journalPath, file.errorString());
    QByteArray bytes = file.readAll();
    file.close();
    // A record cut short by the crash was never complete; it is not a passage to restore.
    const qsizetype end = bytes.lastIndexOf('\n');
    const bool cutShort = end + 1 != bytes.size();
    bytes.truncate(end + 1);

    const JournalByFile journal = GroupByFile(bytes);
    // Every file gets its try; one that cannot be written keeps its lines in the journal.
    for (const QString &target : journal.targets) {
        try {
            AddMissingLines(target, journal.lines.value(target));
        } catch (const VelmoraError &e) {
            out.errors << e.message();
            out.kept += journal.records.value(target);
        }
    }
    if (out.kept != bytes || cutShort) {
        try {
            ReplaceJournal(journalPath, out.kept);
        } catch (const VelmoraError &e) {
            // The journal keeps lines that are in their files now: the next start finds them
            // there and adds nothing twice.
            out.errors << e.message();
        }
    }
    return out;
}

void ReplaceJournal(const QString &journalPath, const QByteArray &records)
{
    if (!records.isEmpty()) {
        WriteFileAtomically(journalPath, records);
        return;
    }
    QFile::resize(journalPath, 0);
    const int fd = ::open(QFile::encodeName(journalPath).constData(), O_WRONLY | O_CLOEXEC);
    if (fd >= 0) {
        ::fdatasync(fd);
        ::close(fd);
    }
}

} // namespace velmora
