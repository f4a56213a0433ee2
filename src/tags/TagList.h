// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "core/AppState.h"
#include "core/Display.h"

#include <QSet>
#include <QString>
#include <utility>
#include <vector>

namespace velmora {

// The tag table's operations: load, save, name edits, and the two File menu commands without
// their dialogs. Errors are raised as VelmoraError with the texts the operator sees.
class TagList
{
public:
    TagList(AppState &state, Display &display);

    void ResetTags();

    // Replaces table, grid and label with the file's entries. A load that fails changes nothing
    // and keeps that file from being replaced by an automatic save until a load of it succeeds
    // or the operator saves it explicitly. So does a load that stopped at a NUL byte, as text
    // files are read: an automatic save would lose the names after it.
    void ReadTAGFile(const QString &fileName);

    // Explicit save (menu): always writes, and lifts the protection of that file.
    void SaveTAGFile(const QString &fileName);

    // Automatic save (shutdown, name edit): skipped for a file whose load failed and for a
    // folder of that name. Returns false when it was skipped.
    bool AutoSaveTAGFile(const QString &fileName);

    // The operator named the tag of table row `row` (1..100); saved at once, automatically.
    void setTagName(int row, const QString &name);

    // "Load RFID list" after the dialog: returns true when a file was loaded (the caller then
    // saves the settings). A name that does not exist does nothing.
    bool LoadRFIDlist(const QString &chosenFileName);

    // "Save RFID list" after the dialog: keeps only the bare name and saves into the working
    // directory.
    void SaveRFIDlist(const QString &chosenFileName);

    [[nodiscard]] bool isProtected(const QString &fileName) const;

    // Something of that name exists and is no folder: a folder is not a tag list file, to load
    // at start-up or to replace automatically.
    [[nodiscard]] static bool IsTagListFile(const QString &fileName);

    // What the latest load has to say once (it stopped at a NUL), or an empty text; cleared.
    [[nodiscard]] QString takeNotice() { return std::exchange(m_notice, QString()); }

private:
    // The entries of a tag list file's text; raises the conversion error or the capacity error.
    [[nodiscard]] static std::vector<TTag> ParseTagFile(const QString &text,
                                                        const QString &fullName);
    [[nodiscard]] static TTag ParseEntry(const QString &line);
    // Files are told apart by their cleaned absolute path.
    [[nodiscard]] static QString FileKey(const QString &fileName);

    // Reads and parses without changing anything; a failure protects the file.
    [[nodiscard]] std::vector<TTag> load(const QString &fileName);
    void commit(const QString &fileName, const std::vector<TTag> &entries);

    AppState &m_state;
    Display &m_display;
    // Files whose last load failed: automatic saves must not replace them. A set, since a later
    // failed load of another file must not lift the protection of an earlier one.
    QSet<QString> m_protected;
    // Files read only up to a NUL byte: kept from automatic saves as well.
    QSet<QString> m_cutAtNul;
    QString m_notice;
};

} // namespace velmora
