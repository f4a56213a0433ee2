// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "Form1Layout.h"
#include "ui_look/LookDisplay.h"

namespace velmora {

// What the layers report, drawn on the main window's widgets.
class Form1Display final : public LookDisplay
{
public:
    explicit Form1Display(Form1Layout &ui);

    void appendLogLine(const QString &line) override;
    void clearLog() override;

    // The name cell of a tag grid row, empty outside the grid.
    [[nodiscard]] QString tagName(int row) const;

protected:
    void setClockText(const QString &text) override;
    void setSlotLabel(int slot, const LabelLook &look) override;
    void setSlotToolTip(int slot, const QString &text) override;
    void setReaderCell(int column, int row, const QString &text) override;
    void setTagCell(int column, int row, const QString &text) override;
    void setTagFileLabel(const QString &text) override;
    void setConnectCaption(const QString &text) override;
    void setIndicatorFill(Colour fill) override;
    int logLineCount() const override;
    void appendLogLineDroppingFirst(const QString &line) override;

private:
    Form1Layout &m_ui;
};

} // namespace velmora
