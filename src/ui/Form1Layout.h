// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "core/Slots.h"

class QAction;
class QFrame;
class QHeaderView;
class QLabel;
class QMainWindow;
class QMenu;
class QMenuBar;
class QPlainTextEdit;
class QPushButton;
class QStatusBar;
class QTableWidget;
class QWidget;

namespace velmora {

class ShapeWidget;

// The main window's widgets, built and placed as designed; the window wires them to its handlers.
struct Form1Layout
{
    static constexpr int ClientWidth = 694;
    static constexpr int ClientHeight = 550;
    static constexpr int StatusBarHeight = 19;

    void setupUi(QMainWindow *window);
    // Memo1 and sg_tags follow the bottom edge; everything else keeps its place.
    void layoutAnchored();

    QWidget *client = nullptr;
    QFrame *bevel1 = nullptr;
    ShapeWidget *shape1 = nullptr;
    ShapeWidget *shRec = nullptr;
    QLabel *lbClock = nullptr;
    SlotArray<QLabel *> slotLabels {};
    QLabel *lbTagFileName = nullptr;
    QPlainTextEdit *memo1 = nullptr;
    QStatusBar *statusBar1 = nullptr;
    QLabel *statusText = nullptr;
    QTableWidget *sgRfid = nullptr;
    QTableWidget *sgTags = nullptr;
    QPushButton *btConnect = nullptr;

    QMenuBar *mainMenu1 = nullptr;
    QMenu *file1 = nullptr;
    QAction *connect1 = nullptr;
    QAction *disconnect1 = nullptr;
    QAction *clearLog1 = nullptr;
    QAction *loadRfidList1 = nullptr;
    QAction *saveRfidList1 = nullptr;
    QAction *exit1 = nullptr; // "N2": has no action
    QMenu *port1 = nullptr;
    QAction *test1 = nullptr;

private:
    void setupWindow(QMainWindow *window);
    void setupHeader();
    void setupSlotLabels();
    void setupLog();
    void setupStatusBar(QMainWindow *window);
    void setupReaderGrid();
    void setupTagGrid();
    void setupButton();
    void setupMenu(QMainWindow *window);
};

// Whether a press at x in a grid's header grabs a column border (to drag its width), as the header
// itself decides it.
[[nodiscard]] bool OnColumnBorder(const QHeaderView *header, int x);

} // namespace velmora
