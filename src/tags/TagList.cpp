// SPDX-License-Identifier: Apache-2.0
#include "TagList.h"

#include "core/Errors.h"
#include "core/FileText.h"
#include "core/TagId.h"
#include "core/TextConversion.h"

#include <QDir>
#include <QFileInfo>

namespace velmora {

// Moves the tag table between tag list files, the shared AppState and the grid behind Display. A
// load has two stages: load reads and parses into a local vector, then commit replaces table and
// display, so an error in the first stage leaves both untouched. load also marks files that failed
// or held a NUL; AutoSaveTAGFile checks those marks before writing, while SaveTAGFile writes
// regardless and clears them for its file. State and display are held by reference and must
// outlive this object.
TagList::TagList(AppState &state, Display &display)
    : m_state(state)
    , m_display(display)
{
}

QString TagList::FileKey(const QString &fileName)
{
    return QDir::cleanPath(FullFileName(fileName));
}

TTag TagList::ParseEntry(const QString &line)
{
    // ParseTagFile passes only lines that hold "=", so eq is never -1. The first one splits the
    // line and a name may hold more: "0012 0000345678=Gate=2" gives the name "Gate=2", the number
    // from "0000345678" and the prefix from "0012".
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    TTag tag;
    tag.tagText = Trim(line.left(eq));
    tag.tagName = Trim(line.mid(eq + 1));
    // The pieces are read whatever the key looks like; a short key is read whole.
    tag.idNumber = StrToInt(tag.tagText.right(10));
    tag.idPrefix = StrToInt(tag.tagText.left(4));
    tag.tagId = TagIdOf(tag.idPrefix, tag.idNumber);
    return tag;
}

std::vector<TTag> TagList::ParseTagFile(const QString &text, const QString &fullName)
{
    std::vector<TTag> entries;
    for (const QString &raw : SplitLines(text)) {
        const QString line = Trim(raw);
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')) || line.startsWith(QLatin1Char('/'))
            || !line.contains(QLatin1Char('=')))
            continue;
        // Tested before the entry is added: with a capacity of 100, a file of 100 entries passes
        // and entry 101 raises the error. Skipped lines do not count.
        if (entries.size() == static_cast<size_t>(AppState::TagCapacity))
            throw VelmoraError(QStringLiteral("Tag list file \"%1\" has more than %2 entries")
                                   .arg(fullName)
                                   .arg(AppState::TagCapacity));
        entries.push_back(ParseEntry(line));
    }
    return entries;
}

void TagList::ResetTags()
{
    // Clears up to the capacity and not just to tagCount, since setTagName accepts rows past the
    // count.
    for (int i = 1; i <= AppState::TagCapacity; ++i)
        m_state.tags.at(static_cast<size_t>(i)) = TTag {};
    m_state.tagCount = 0;
}

std::vector<TTag> TagList::load(const QString &fileName)
{
    try {
        const QString text = ReadTextFile(fileName);
        std::vector<TTag> entries = ParseTagFile(text, FullFileName(fileName));
        // Reached only when parsing succeeded. An earlier mark goes first, so the NUL test below
        // decides afresh; m_protected is left for commit to lift.
        m_cutAtNul.remove(FileKey(fileName));
        if (text.contains(QChar(0))) {
            m_cutAtNul.insert(FileKey(fileName));
            m_notice = QStringLiteral("Tag list file \"%1\" holds a NUL byte: its names are read "
                                      "up to it, and the file is kept as it is; the table is not "
                                      "saved into it. Save the list explicitly to replace it.")
                           .arg(FullFileName(fileName));
        }
        return entries;
    } catch (const VelmoraError &) {
        // Nothing to protect when there is no file.
        if (QFileInfo::exists(fileName))
            m_protected.insert(FileKey(fileName));
        throw;
    }
}

void TagList::commit(const QString &fileName, const std::vector<TTag> &entries)
{
    ResetTags();
    m_display.clearTagList();
    int row = 0;
    for (const TTag &entry : entries) {
        ++row;
        m_state.tags.at(static_cast<size_t>(row)) = entry;
        m_display.showTagListRow(row, entry.tagText, entry.tagName);
    }
    m_state.tagCount = row;
    // Shows the name held in the state, not the argument, so a caller that switches files must set
    // tagFileName first.
    m_display.showTagFile(m_state.tagFileName);
    m_protected.remove(FileKey(fileName));
}

void TagList::ReadTAGFile(const QString &fileName)
{
    // Parse the whole file before touching anything, so a failure leaves everything as it was.
    const std::vector<TTag> entries = load(fileName);
    commit(fileName, entries);
}

void TagList::SaveTAGFile(const QString &fileName)
{
    QStringList lines;
    for (int i = 1; i <= m_state.tagCount; ++i) {
        const TTag &tag = m_state.tags.at(static_cast<size_t>(i));
        const QString key = Trim(tag.tagText);
        if (!key.isEmpty())
            lines.append(key + QLatin1Char('=') + Trim(tag.tagName));
    }
    WriteFileAtomically(fileName, JoinCrLf(lines));
    // Both marks go only after the write has returned, so an error raised by it leaves them in
    // place.
    m_protected.remove(FileKey(fileName));
    m_cutAtNul.remove(FileKey(fileName));
}

bool TagList::AutoSaveTAGFile(const QString &fileName)
{
    if (isProtected(fileName) || QFileInfo(fileName).isDir()
        || m_cutAtNul.contains(FileKey(fileName)))
        return false;
    SaveTAGFile(fileName);
    return true;
}

void TagList::setTagName(int row, const QString &name)
{
    if (row < 1 || row > AppState::TagCapacity)
        return;
    m_state.tags.at(static_cast<size_t>(row)).tagName = name;
    AutoSaveTAGFile(m_state.tagFileName);
}

bool TagList::LoadRFIDlist(const QString &chosenFileName)
{
    if (!IsTagListFile(chosenFileName))
        return false;
    // Loaded before the name changes, so a bad file leaves tagFileName on the list that is still
    // in the table.
    const std::vector<TTag> entries = load(chosenFileName);
    m_state.tagFileName = chosenFileName;
    commit(chosenFileName, entries);
    return true;
}

void TagList::SaveRFIDlist(const QString &chosenFileName)
{
    m_state.tagFileName = QFileInfo(chosenFileName).fileName();
    SaveTAGFile(m_state.tagFileName);
}

bool TagList::IsTagListFile(const QString &fileName)
{
    const QFileInfo info(fileName);
    return info.exists() && !info.isDir();
}

bool TagList::isProtected(const QString &fileName) const
{
    return m_protected.contains(FileKey(fileName));
}

} // namespace velmora
