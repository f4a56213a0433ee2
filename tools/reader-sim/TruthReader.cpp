// SPDX-License-Identifier: Apache-2.0
#include "TruthReader.h"

#include "TruthWriter.h"

#include <QList>

namespace velmora::sim {

namespace {

// Parses the text of a truth file back into rows. ReadTruth compares the first line with
// TruthWriter's own header, then hands each non-empty line to ReadRow. WallFormat must stay the
// same as the pattern TruthWriter prints, or rows with times would be rejected.
const QString WallFormat = QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz");

bool ReadRow(const QList<QByteArray> &f, TruthRow *row)
{
    if (f.size() != 8)
        return false;
    bool slotOk = false;
    bool sentOk = false;
    bool droppedOk = false;
    row->slot = f[0].toInt(&slotOk);
    row->tag = QString::fromLatin1(f[1]);
    row->sent = f[6].toLongLong(&sentOk);
    row->dropped = f[7].toLongLong(&droppedOk);
    if (!slotOk || !sentOk || !droppedOk)
        return false;
    // A dash here means nothing was sent, so the other three time fields must be dashes too; a mix
    // rejects the row.
    row->anySent = f[2] != "-";
    if (!row->anySent)
        return f[3] == "-" && f[4] == "-" && f[5] == "-";
    bool firstOk = false;
    bool lastOk = false;
    row->firstMonoMs = f[2].toDouble(&firstOk);
    row->lastMonoMs = f[3].toDouble(&lastOk);
    row->firstWall = QDateTime::fromString(QString::fromLatin1(f[4]), WallFormat);
    row->lastWall = QDateTime::fromString(QString::fromLatin1(f[5]), WallFormat);
    return firstOk && lastOk && row->firstWall.isValid() && row->lastWall.isValid();
}

} // namespace

TruthFile ReadTruth(const QByteArray &tsv)
{
    TruthFile out;
    const QList<QByteArray> lines = tsv.split('\n');
    // The split took the newline off, so it is put back for the comparison; empty input fails here
    // too.
    if (lines.value(0) + '\n' != TruthWriter::header()) {
        out.error = QStringLiteral("line 1: not the truth file's header: %1")
                        .arg(QString::fromLatin1(lines.value(0)));
        return out;
    }
    for (qsizetype i = 1; i < lines.size(); ++i) {
        // The newline that ends the last row leaves an empty piece after it.
        if (lines[i].isEmpty())
            continue;
        TruthRow row;
        if (ReadRow(lines[i].split('\t'), &row))
            out.rows.push_back(row);
        else if (out.error.isEmpty())
            out.error = QStringLiteral("line %1: %2").arg(i + 1).arg(QString::fromLatin1(lines[i]));
    }
    return out;
}

} // namespace velmora::sim
