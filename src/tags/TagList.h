#pragma once

#include "core/AppState.h"
#include "core/Display.h"

#include <QString>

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
    // or the operator saves it explicitly.
    void ReadTAGFile(const QString &fileName);

    // Explicit save (menu): always writes, and lifts the protection of that file.
    void SaveTAGFile(const QString &fileName);

    // Automatic save (shutdown, name edit): skipped for a file whose load failed.
    // Returns false when it was skipped.
    bool AutoSaveTAGFile(const QString &fileName);

    // The grid stored Value in its cell already; the name column of that row goes to the table.
    void sg_tagsSetEditText(int column, int row, const QString &value);

    // "Load RFID list" after the dialog: returns true when a file was loaded (the caller then
    // saves the settings). A name that does not exist does nothing.
    bool LoadRFIDlist(const QString &chosenFileName);

    // "Save RFID list" after the dialog: keeps only the bare name and saves into the working
    // directory.
    void SaveRFIDlist(const QString &chosenFileName);

    [[nodiscard]] bool isProtected(const QString &fileName) const;

private:
    AppState &m_state;
    Display &m_display;
    QString m_failedFile; // full name of the file whose last load failed
};

} // namespace velmora
