// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "core/Slots.h"
#include "ui_look/LookDisplay.h"

#include <QMap>
#include <QStringList>
#include <utility>

namespace velmora::test {

// Keeps what the layers show, with the window's own captions, colours and cells: grids with fixed
// rows, a log of lines.
class RecordingDisplay final : public LookDisplay
{
public:
    struct Label
    {
        QString text;
        Colour background = Colour::Silver;
        Colour textColour = Colour::Black;
        QString toolTip;
        int changes = 0;
        QStringList history; // every text it was given, in order
    };

    void appendLogLine(const QString &line) override { log.append(line); }
    void clearLog() override { log.clear(); }

    // The grid cells as the window would show them; setTagCell stands for the operator's typing.
    void setTagCell(int column, int row, const QString &text) override;
    QString readerCell(int column, int row) const { return readerCells.value({column, row}); }
    QString tagCell(int column, int row) const { return tagCells.value({column, row}); }
    int tagRowCount() const { return TagRows; }

    QString clock;
    int clockUpdates = 0;
    SlotArray<Label> labels {};
    QMap<std::pair<int, int>, QString> readerCells;
    QMap<std::pair<int, int>, QString> tagCells;
    QString tagFileLabel = QStringLiteral("TAGS File in use:");
    QStringList log;
    QString connectCaption = QStringLiteral("CONNECT");
    Colour indicator = Colour::Gray;

protected:
    void setClockText(const QString &text) override;
    void setSlotLabel(int slot, const LabelLook &look) override;
    void setSlotToolTip(int slot, const QString &text) override;
    void setReaderCell(int column, int row, const QString &text) override;
    void setTagFileLabel(const QString &text) override { tagFileLabel = text; }
    void setConnectCaption(const QString &text) override { connectCaption = text; }
    void setIndicatorFill(Colour fill) override { indicator = fill; }
    int logLineCount() const override { return static_cast<int>(log.size()); }
    void appendLogLineDroppingFirst(const QString &line) override;
};

} // namespace velmora::test
