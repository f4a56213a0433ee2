// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "TTag.h"
#include "Trfid.h"

#include <QString>

namespace velmora {

// What the layers below the window report for the screen, in their own terms: states, texts and
// figures. How each looks (captions, colours, grid columns) is the window's business. Tag rows
// count from 1, as the tag table does.
class Display
{
public:
    virtual ~Display() = default;

    virtual void showClock(const QString &text) = 0;

    // Slot N's link after a connect, a lost device or its return, on port `comName`.
    virtual void showSlotLink(int slot, SlotStatus status, const QString &comName) = 0;
    // Why the slot's port could not be used; empty when nothing is wrong.
    virtual void showSlotProblem(int slot, const QString &problem) = 0;
    // A tag came into the slot's field, or the one there left it.
    virtual void showTagPresent(int slot, const QString &tagText) = 0;
    virtual void showTagGone(int slot) = 0;

    // The passages a reader has recorded and the time tags stayed in its field, in total.
    virtual void showReaderStatistics(int slot, qint64 passCount, qint64 passTimeMs) = 0;
    // A tag's passages and total time; showTagAdded also shows the tag of a new row.
    virtual void showTagStatistics(int row, const TTag &tag) = 0;
    virtual void showTagAdded(int row, const TTag &tag) = 0;

    // The tag list as loaded: every row emptied, then one call per entry, then the file.
    virtual void clearTagList() = 0;
    virtual void showTagListRow(int row, const QString &tagText, const QString &tagName) = 0;
    virtual void showTagFile(const QString &fileName) = 0;

    // A message for the on-screen log, kept until the log is cleared.
    virtual void appendLogLine(const QString &line) = 0;
    // A passage's line: the log keeps only the latest lines, as many as the window shows.
    virtual void appendPassageLine(const QString &line) = 0;
    virtual void clearLog() = 0;
};

} // namespace velmora
