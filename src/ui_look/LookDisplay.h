// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "Colour.h"
#include "core/Display.h"

#include <QString>
#include <optional>

namespace velmora {

// How a slot label looks; the caption colour changes only when given.
struct LabelLook
{
    QString caption;
    Colour background = Colour::Silver;
    std::optional<Colour> textColour;
};

// The grids' columns. Grid rows count as on screen: row 0 is the header row.
namespace ReaderColumn {
constexpr int Port = 0;
constexpr int Count = 1;
constexpr int Time = 2;
} // namespace ReaderColumn
namespace TagColumn {
constexpr int Tag = 0;
constexpr int Name = 1;
constexpr int Count = 2;
constexpr int Time = 3;
constexpr int Columns = 4;
} // namespace TagColumn

// Turns what the layers report into captions, colours and cells. The window draws them on its
// widgets, the tests' recorder keeps them: both show the same look.
class LookDisplay : public Display
{
public:
    static constexpr int ReaderRows = 9; // header row included
    static constexpr int TagRows = 50; // header row included
    // Above this many lines, a passage's line pushes the oldest out of the on-screen log.
    static constexpr int LogLinesKept = 50;

    void showClock(const QString &text) override { setClockText(text); }
    void showSlotLink(int slot, SlotStatus status, const QString &comName) override;
    void showSlotProblem(int slot, const QString &problem) override;
    void showTagPresent(int slot, const QString &tagText) override;
    void showTagGone(int slot) override;
    void showReaderStatistics(int slot, qint64 passCount, qint64 passTimeMs) override;
    void showTagStatistics(int row, const TTag &tag) override;
    void showTagAdded(int row, const TTag &tag) override;
    void clearTagList() override;
    void showTagListRow(int row, const QString &tagText, const QString &tagName) override;
    void showTagFile(const QString &fileName) override;
    void appendPassageLine(const QString &line) override;

    // The button offers what a press would do next.
    void showConnected(bool connected);
    // One blink step of the recording indicator: red and maroon in turn while connected, grey
    // otherwise.
    void blinkIndicator(bool connected);

protected:
    virtual void setClockText(const QString &text) = 0;
    virtual void setSlotLabel(int slot, const LabelLook &look) = 0;
    virtual void setSlotToolTip(int slot, const QString &text) = 0;
    virtual void setReaderCell(int column, int row, const QString &text) = 0;
    virtual void setTagCell(int column, int row, const QString &text) = 0;
    virtual void setTagFileLabel(const QString &text) = 0;
    virtual void setConnectCaption(const QString &text) = 0;
    virtual void setIndicatorFill(Colour fill) = 0;
    [[nodiscard]] virtual int logLineCount() const = 0;
    // The first line goes and `line` is appended, as one change of the log.
    virtual void appendLogLineDroppingFirst(const QString &line) = 0;

private:
    Colour m_indicator = Colour::Gray; // the fill set last; the window starts grey
};

} // namespace velmora
