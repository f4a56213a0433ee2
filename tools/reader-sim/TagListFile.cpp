// SPDX-License-Identifier: Apache-2.0
#include "TagListFile.h"

#include "core/TagId.h"

#include <QStringList>

namespace velmora::sim {

// Builds the whole list in memory, one line per tag in the given order, taking the names in turn
// from a fixed pool of twelve.
QByteArray TagListText(const std::vector<qint64> &tags)
{
    static const QStringList names{"Anna",  "Bert",  "Chloe", "Dmitri", "Elif",  "Femi",
                                   "Greta", "Hugo",  "Ines",  "Jonas",  "Kaito", "Lena"};
    QByteArray out = "; Tags of the reader simulator's demo: identifier=name\r\n";
    for (size_t i = 0; i < tags.size(); ++i) {
        QString name = names.at(static_cast<qsizetype>(i % names.size()));
        // From the second round on, a number keeps the names distinct: index 12 gives Anna2, index
        // 24 Anna3.
        if (i >= static_cast<size_t>(names.size()))
            name += QString::number(i / names.size() + 1);
        out += QByteArray::fromStdString(TagIdText(tags[i])) + '=' + name.toUtf8() + "\r\n";
    }
    return out;
}

} // namespace velmora::sim
