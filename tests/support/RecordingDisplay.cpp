#include "RecordingDisplay.h"

namespace velmora::test {

void RecordingDisplay::setSlotLabel(int slot, const QString &text, Colour background,
                                    std::optional<Colour> textColour)
{
    Label &l = labels.at(static_cast<size_t>(slot));
    l.text = text;
    l.background = background;
    if (textColour)
        l.textColour = *textColour;
    ++l.changes;
    l.history.append(text);
}

void RecordingDisplay::setSlotToolTip(int slot, const QString &text)
{
    labels.at(static_cast<size_t>(slot)).toolTip = text;
}

void RecordingDisplay::setReaderCell(int column, int row, const QString &text)
{
    if (row >= 0 && row < 9 && column >= 0 && column < 3)
        readerCells[{column, row}] = text;
}

void RecordingDisplay::setTagCell(int column, int row, const QString &text)
{
    if (row >= 0 && row < TagRows && column >= 0 && column < 4)
        tagCells[{column, row}] = text;
}

QString RecordingDisplay::tagCell(int column, int row) const
{
    return tagCells.value({column, row});
}

void RecordingDisplay::removeFirstLogLine()
{
    if (!log.isEmpty())
        log.removeFirst();
}

} // namespace velmora::test
