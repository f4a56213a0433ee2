// SPDX-License-Identifier: Apache-2.0
#include "LogFileName.h"

#include "core/CivilTime.h"

#include <algorithm>
#include <climits>

namespace velmora::report {

namespace {

// Turns the names of passage files into a sortable hour and run number, and picks out and orders
// the files of a folder listing. SelectLogFiles passes each name to ParseLogFileName, drops those
// refused, and sorts the rest by operator<, so that files come in the order their passages were
// written.
bool digitsAt(const QString &s, qsizetype at, qsizetype n, int *value)
{
    int v = 0;
    for (qsizetype i = at; i < at + n; ++i) {
        const char16_t c = s.at(i).unicode();
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + (c - '0');
    }
    *value = v;
    return true;
}

} // namespace

bool LogFileName::operator<(const LogFileName &o) const
{
    if (hourMs != o.hourMs)
        return hourMs < o.hourMs;
    // An hour's own file has number 0 but must sort last, so 0 counts as INT_MAX here; parsed
    // numbers stay below it, having at most nine digits.
    const int mine = setAside == 0 ? INT_MAX : setAside;
    const int theirs = o.setAside == 0 ? INT_MAX : o.setAside;
    if (mine != theirs)
        return mine < theirs;
    // Numbers can tie, as _001 and _0001 do; the name then keeps the order definite.
    return name < o.name;
}

std::optional<LogFileName> ParseLogFileName(const QString &name)
{
    // yyyymmdd_hh0000 then ".txt" or "_" digits ".txt"
    if (name.size() < 19 || !name.endsWith(QLatin1String(".txt")) || name.at(8) != QLatin1Char('_')
        || name.mid(11, 4) != QLatin1String("0000"))
        return std::nullopt;
    CivilFields f;
    if (!digitsAt(name, 0, 4, &f.year) || !digitsAt(name, 4, 2, &f.month)
        || !digitsAt(name, 6, 2, &f.day) || !digitsAt(name, 9, 2, &f.hour)
        || !ValidDate(f.year, f.month, f.day) || f.hour > 23)
        return std::nullopt;
    LogFileName out;
    out.name = name;
    out.hourMs = CivilMs(f);
    if (name.size() == 19)
        return out;
    // A plain name has 19 characters, so 24 leave 4 digits. Nine at most also keeps digitsAt
    // within an int.
    const qsizetype digits = name.size() - 20; // after "_", before ".txt"
    if (name.at(15) != QLatin1Char('_') || digits < 3 || digits > 9
        || !digitsAt(name, 16, digits, &out.setAside))
        return std::nullopt;
    // 000 follows 999 when the numbers wrap: it still names an earlier run.
    if (out.setAside == 0)
        out.setAside = 1000;
    return out;
}

std::vector<LogFileName> SelectLogFiles(const QStringList &names)
{
    std::vector<LogFileName> out;
    for (const QString &n : names) {
        if (auto f = ParseLogFileName(n))
            out.push_back(*f);
    }
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace velmora::report
