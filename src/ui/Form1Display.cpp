// SPDX-License-Identifier: Apache-2.0
#include "Form1Display.h"

#include "ShapeWidget.h"
#include "WidgetLook.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTextBlock>

namespace velmora {

namespace {

// The program's own lines stay out of the log's undo history: kept there, every line added and
// removed would stay in memory for as long as the program runs, though about 50 are shown.
template<typename Edit> void WithoutUndo(QPlainTextEdit *memo, Edit edit)
{
    QTextDocument *doc = memo->document();
    doc->setUndoRedoEnabled(false);
    edit();
    doc->setUndoRedoEnabled(true);
}

QTableWidgetItem *CellOf(QTableWidget *grid, int rows, int column, int row)
{
    if (row >= 1 && row < rows && column >= 0 && column < grid->columnCount())
        return grid->item(row - 1, column);
    return nullptr;
}

} // namespace

Form1Display::Form1Display(Form1Layout &ui)
    : m_ui(ui)
{
}

void Form1Display::setClockText(const QString &text)
{
    if (m_ui.lbClock->text() != text)
        m_ui.lbClock->setText(text);
}

void Form1Display::setSlotLabel(int slot, const LabelLook &look)
{
    if (slot < 1 || slot > SlotCount)
        return;
    QLabel *label = m_ui.slotLabels[slot];
    label->setText(look.caption);
    SetColours(label, look.background, look.textColour);
}

void Form1Display::setSlotToolTip(int slot, const QString &text)
{
    if (slot >= 1 && slot <= SlotCount)
        m_ui.slotLabels[slot]->setToolTip(text);
}

void Form1Display::setReaderCell(int column, int row, const QString &text)
{
    if (QTableWidgetItem *item = CellOf(m_ui.sgRfid, ReaderRows, column, row))
        item->setText(text);
}

void Form1Display::setTagCell(int column, int row, const QString &text)
{
    if (QTableWidgetItem *item = CellOf(m_ui.sgTags, TagRows, column, row))
        item->setText(text);
}

QString Form1Display::tagName(int row) const
{
    const QTableWidgetItem *item = CellOf(m_ui.sgTags, TagRows, TagColumn::Name, row);
    return item ? item->text() : QString();
}

void Form1Display::setTagFileLabel(const QString &text)
{
    m_ui.lbTagFileName->setText(text);
    m_ui.lbTagFileName->adjustSize();
}

void Form1Display::appendLogLine(const QString &line)
{
    WithoutUndo(m_ui.memo1, [&] { m_ui.memo1->appendPlainText(line); });
}

int Form1Display::logLineCount() const
{
    const QTextDocument *doc = m_ui.memo1->document();
    if (doc->isEmpty())
        return 0;
    return doc->blockCount();
}

// The document's own limit, set to its count for this one append, drops the first line as the
// new one comes: the view and the scroll bar keep their place, and only the lines that moved are
// laid out again. Three times cheaper than removing and inserting in one edit of ours, which lays
// out every line of the log again at each passage.
void Form1Display::appendLogLineDroppingFirst(const QString &line)
{
    WithoutUndo(m_ui.memo1, [&] {
        QTextDocument *doc = m_ui.memo1->document();
        doc->setMaximumBlockCount(doc->blockCount());
        m_ui.memo1->appendPlainText(line);
        doc->setMaximumBlockCount(0);
    });
}

void Form1Display::clearLog()
{
    m_ui.memo1->clear();
}

void Form1Display::setConnectCaption(const QString &text)
{
    m_ui.btConnect->setText(text);
}

void Form1Display::setIndicatorFill(Colour fill)
{
    m_ui.shRec->setFill(QColour(fill));
}

} // namespace velmora
