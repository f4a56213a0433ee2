// SPDX-License-Identifier: Apache-2.0
#include "LookDisplay.h"

#include "core/NumberText.h"

namespace velmora {

namespace {

// Translates slot, tag and connection events into captions, colours and cell texts, and passes
// them to virtual setters that do the drawing. The last indicator fill is the only state kept
// here, so a label or cell shows whatever was set last. A slot number also serves unchanged as the
// row in the reader grid, where row 0 is the header, so slot 1 fills the first row below it.
// Durations arrive in milliseconds and become seconds before formatting.
QString DurationText(qint64 ms)
{
    return FormatDuration(MillisecondsToSeconds(ms));
}

} // namespace

// A closed slot keeps whatever it showed before.
void LookDisplay::showSlotLink(int slot, SlotStatus status, const QString &comName)
{
    switch (status) {
    case SlotOpen:
        setSlotLabel(slot, {QString(), Colour::Green, Colour::Black});
        setReaderCell(ReaderColumn::Port, slot, comName);
        break;
    case SlotOff:
        setSlotLabel(slot, {comName + QStringLiteral(" OFF"), Colour::Gray, Colour::White});
        setReaderCell(ReaderColumn::Port, slot, QStringLiteral("-"));
        break;
    case SlotError:
        setSlotLabel(slot, {comName + QStringLiteral(" Error"), Colour::Maroon, Colour::White});
        setReaderCell(ReaderColumn::Port, slot, QStringLiteral("error"));
        break;
    case SlotClosed:
        break;
    }
}

void LookDisplay::showSlotProblem(int slot, const QString &problem)
{
    setSlotToolTip(slot, problem);
}

void LookDisplay::showTagPresent(int slot, const QString &tagText)
{
    // No text colour is given, so the caption keeps the one showSlotLink set last: black on an
    // open slot.
    setSlotLabel(slot, {tagText, Colour::Lime, std::nullopt});
}

void LookDisplay::showTagGone(int slot)
{
    setSlotLabel(slot, {QString(), Colour::Green, std::nullopt});
}

void LookDisplay::showReaderStatistics(int slot, qint64 passCount, qint64 passTimeMs)
{
    setReaderCell(ReaderColumn::Count, slot, QString::number(passCount));
    setReaderCell(ReaderColumn::Time, slot, DurationText(passTimeMs));
}

void LookDisplay::showTagStatistics(int row, const TTag &tag)
{
    setTagCell(TagColumn::Count, row, QString::number(tag.passCount));
    setTagCell(TagColumn::Time, row, DurationText(tag.passTimeMs));
}

void LookDisplay::showTagAdded(int row, const TTag &tag)
{
    setTagCell(TagColumn::Tag, row, tag.tagText);
    showTagStatistics(row, tag);
}

void LookDisplay::clearTagList()
{
    // Starts at 1 to spare the header, so rows 1 to 49 are cleared.
    for (int row = 1; row < TagRows; ++row) {
        for (int column = 0; column < TagColumn::Columns; ++column)
            setTagCell(column, row, QString());
    }
}

void LookDisplay::showTagListRow(int row, const QString &tagText, const QString &tagName)
{
    setTagCell(TagColumn::Tag, row, tagText);
    setTagCell(TagColumn::Name, row, tagName);
}

void LookDisplay::showTagFile(const QString &fileName)
{
    setTagFileLabel(QStringLiteral("TAGS File in use: ") + fileName);
}

void LookDisplay::appendPassageLine(const QString &line)
{
    // Tested before the line is added: at 50 lines the new one still makes 51, and from then on
    // each addition drops one, so the count holds at 51.
    if (logLineCount() > LogLinesKept)
        appendLogLineDroppingFirst(line);
    else
        appendLogLine(line);
}

void LookDisplay::showConnected(bool connected)
{
    setConnectCaption(connected ? QStringLiteral("DISCONNECT") : QStringLiteral("CONNECT"));
}

void LookDisplay::blinkIndicator(bool connected)
{
    // Grey counts as not red, so the first step after connecting shows red, the next maroon, then
    // red again.
    if (!connected)
        m_indicator = Colour::Gray;
    else
        m_indicator = m_indicator == Colour::Red ? Colour::Maroon : Colour::Red;
    setIndicatorFill(m_indicator);
}

} // namespace velmora
