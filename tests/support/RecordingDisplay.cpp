// SPDX-License-Identifier: Apache-2.0
#include "RecordingDisplay.h"

namespace velmora::test {

// Records what the layers show, so that a test can read it back from plain members. Cells outside
// the fixed grids are dropped without a word.
void RecordingDisplay::setClockText(const QString &text)
{
    clock = text;
    ++clockUpdates;
}

void RecordingDisplay::setSlotLabel(int slot, const LabelLook &look)
{
    Label &l = labels.at(static_cast<size_t>(slot));
    l.text = look.caption;
    l.background = look.background;
    // Without a text colour in the look, the label keeps the one it had.
    if (look.textColour)
        l.textColour = *look.textColour;
    ++l.changes;
    l.history.append(look.caption);
}

void RecordingDisplay::setSlotToolTip(int slot, const QString &text)
{
    labels.at(static_cast<size_t>(slot)).toolTip = text;
}

void RecordingDisplay::setReaderCell(int column, int row, const QString &text)
{
    if (row >= 0 && row < ReaderRows && column >= 0 && column < 3)
        readerCells[{column, row}] = text;
}

void RecordingDisplay::setTagCell(int column, int row, const QString &text)
{
    if (row >= 0 && row < TagRows && column >= 0 && column < TagColumn::Columns)
        tagCells[{column, row}] = text;
}

void RecordingDisplay::appendLogLineDroppingFirst(const QString &line)
{
    // Drops before it appends, so a log that is not empty keeps its length; an empty one grows to
    // one line.
    if (!log.isEmpty())
        log.removeFirst();
    log.append(line);
}

} // namespace velmora::test
