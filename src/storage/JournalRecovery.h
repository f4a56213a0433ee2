// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace velmora {

// What restoring the journal at start-up left behind.
struct JournalRecovery
{
    QByteArray kept; // the records of files that could not be written, in the journal's order
    QStringList errors; // one per such file ("Cannot open/create file ..."), and the journal's own
};

// The journal a crashed run left (records "<hour file>\t<passage line>\n") goes to the hourly
// files it names: each file gets the lines it does not hold yet, so a crash between a flush and
// the journal's trimming duplicates nothing. A record cut short by the crash is dropped. The
// journal is left holding the records of files that could not be written. Raises "Cannot open
// file ..." only when the journal itself cannot be read.
[[nodiscard]] JournalRecovery RecoverJournal(const QString &journalPath);

// Leaves the journal holding exactly `records`, on disk: emptied in place, or replaced
// atomically. Raises "Cannot create file ..." when it cannot be replaced.
void ReplaceJournal(const QString &journalPath, const QByteArray &records);

} // namespace velmora
