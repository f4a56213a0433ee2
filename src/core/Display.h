#pragma once

#include "Colour.h"

#include <QString>
#include <optional>

namespace velmora {

// What the layers below the window show on screen. The main window implements it; tests use a
// recorder. Grid rows and columns count as on screen: row 0 is the header row.
class Display
{
public:
    virtual ~Display() = default;

    virtual void setClock(const QString &text) = 0;
    // Caption and background of slot N's label; the caption colour changes only when given.
    virtual void setSlotLabel(int slot, const QString &text, Colour background,
                              std::optional<Colour> textColour = std::nullopt)
        = 0;
    virtual void setSlotToolTip(int slot, const QString &text) = 0;
    virtual void setReaderCell(int column, int row, const QString &text) = 0;
    virtual void setTagCell(int column, int row, const QString &text) = 0;
    [[nodiscard]] virtual QString tagCell(int column, int row) const = 0;
    [[nodiscard]] virtual int tagRowCount() const = 0; // header row included
    virtual void setTagFileLabel(const QString &text) = 0;
    virtual void appendLogLine(const QString &line) = 0;
    [[nodiscard]] virtual int logLineCount() const = 0;
    virtual void removeFirstLogLine() = 0;
    // The first line goes and `line` is appended, as one change of the log.
    virtual void appendLogLineDroppingFirst(const QString &line)
    {
        removeFirstLogLine();
        appendLogLine(line);
    }
    virtual void clearLog() = 0;
};

} // namespace velmora
