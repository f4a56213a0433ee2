// SPDX-License-Identifier: Apache-2.0
#include "Form1Layout.h"

#include "MenuIcons.h"
#include "ShapeWidget.h"
#include "WidgetLook.h"
#include "ui_look/Colour.h"
#include "ui_look/LookDisplay.h"

#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QStyle>
#include <QTableWidget>

namespace velmora {

namespace {

// Builds the main window's widgets at fixed pixel positions and keeps pointers to them in
// Form1Layout, through which Form1Display updates them. setupUi runs the steps in an order that
// matters: setupWindow makes client, the parent of most controls; setupButton links controls that
// earlier steps made; setupMenu sizes the window from the finished menu bar. After that,
// layoutAnchored fits the log and the tag grid to the client's height. No signals are connected
// here, and OnColumnBorder is a separate hit test for grid headers.
constexpr int SlotLabelTop = 104;
constexpr int SlotLabelPitch = 16;

QTableWidget *makeGrid(QWidget *parent, const char *name, int rows, int rowHeight,
                       std::initializer_list<int> widths)
{
    // The rows argument counts the header as row 0, so the table gets one row less; CellOf in
    // Form1Display takes 1 off its row number for the same reason.
    auto *grid = new QTableWidget(rows - 1, static_cast<int>(widths.size()), parent);
    grid->setObjectName(QString::fromLatin1(name));
    grid->setFont(PixelFont(SansSerif, 11, false, true));
    grid->verticalHeader()->hide();
    // The header row is the grid's fixed row 0: no captions, ever.
    QHeaderView *header = grid->horizontalHeader();
    QStringList empty;
    for (size_t i = 0; i < widths.size(); ++i)
        empty << QString();
    grid->setHorizontalHeaderLabels(empty);
    // Row heights exclude the one-pixel grid line, which a table view counts inside the row.
    header->setFixedHeight(rowHeight + 1 + 2 - grid->frameWidth());
    header->setSectionsClickable(false);
    header->setHighlightSections(false);
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setMinimumSectionSize(4);
    int c = 0;
    for (int w : widths)
        grid->setColumnWidth(c++, w);
    // The row height plus its grid line: 15 gives rows of 16 pixels. The minimum is set to the
    // same value because the style's own may be larger.
    grid->verticalHeader()->setMinimumSectionSize(rowHeight + 1);
    grid->verticalHeader()->setDefaultSectionSize(rowHeight + 1);
    grid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    grid->setWordWrap(false);
    grid->setShowGrid(true);
    // Every cell gets an item now, as Form1Display only sets text on items it finds: a cell
    // without one would stay blank without any error.
    for (int r = 0; r < rows - 1; ++r) {
        for (int col = 0; col < static_cast<int>(widths.size()); ++col)
            grid->setItem(r, col, new QTableWidgetItem());
    }
    return grid;
}

QAction *addAction(QMenu *menu, const char *name, const QString &caption)
{
    QAction *a = menu->addAction(caption);
    a->setObjectName(QString::fromLatin1(name));
    return a;
}

} // namespace

// Built in the order of the original design: siblings stack in the order they are created.
void Form1Layout::setupUi(QMainWindow *window)
{
    setupWindow(window);
    setupHeader();
    setupSlotLabels();
    setupLog();
    setupStatusBar(window);
    setupReaderGrid();
    setupTagGrid();
    setupButton();
    setupMenu(window);
}

void Form1Layout::setupWindow(QMainWindow *window)
{
    window->setObjectName(QStringLiteral("Form1"));
    window->setWindowTitle(QStringLiteral("Velmora"));
    window->setWindowIcon(WindowIcon());
    window->setFont(PixelFont(SansSerif, 11));
    QPalette p = window->palette();
    p.setColor(QPalette::Window, QColour(Colour::BtnFace));
    window->setPalette(p);

    client = new QWidget(window);
    client->setObjectName(QStringLiteral("client"));
    // The window takes ownership and places client below the menu bar, so control positions count
    // from there and not from the window's top.
    window->setCentralWidget(client);
}

void Form1Layout::setupHeader()
{
    bevel1 = new QFrame(client);
    bevel1->setObjectName(QStringLiteral("Bevel1"));
    bevel1->setFrameStyle(QFrame::Box | QFrame::Sunken);
    bevel1->setGeometry(328, 8, 361, 33);

    shape1 = new ShapeWidget(ShapeWidget::Kind::RoundRect, Qt::black, client);
    shape1->setObjectName(QStringLiteral("Shape1"));
    shape1->setGeometry(8, 40, 313, 41);

    lbClock = new QLabel(QStringLiteral("00:00:00"), client);
    lbClock->setObjectName(QStringLiteral("lb_clock"));
    lbClock->setGeometry(40, 42, 145, 39);
    lbClock->setAlignment(Qt::AlignCenter);
    lbClock->setTextFormat(Qt::PlainText);
    lbClock->setFont(PixelFont(Arial, 32, true, true));
    SetColours(lbClock, Colour::Black, Colour::Lime);
}

void Form1Layout::setupSlotLabels()
{
    for (int n = 1; n <= SlotCount; ++n) {
        auto *label = new QLabel(client);
        label->setObjectName(QStringLiteral("lb_c%1").arg(n));
        // Tops are 16 pixels apart and labels 15 high, which leaves one pixel between them: slot 1
        // is at 104, slot 2 at 120.
        label->setGeometry(8, SlotLabelTop + SlotLabelPitch * (n - 1), 113, 15);
        label->setAlignment(Qt::AlignCenter);
        // Shown as given, never guessed to be rich text (and not looked at for markup each
        // time a tag comes).
        label->setTextFormat(Qt::PlainText);
        label->setFont(PixelFont(Arial, 11, false, true));
        SetColours(label, Colour::Silver, Colour::Black);
        slotLabels[n] = label;
    }

    shRec = new ShapeWidget(ShapeWidget::Kind::Circle, QColour(Colour::Gray), client);
    shRec->setObjectName(QStringLiteral("sh_rec"));
    shRec->setGeometry(16, 48, 25, 25);

    lbTagFileName = new QLabel(QStringLiteral("TAGS File in use:"), client);
    lbTagFileName->setObjectName(QStringLiteral("lb_tagfilename"));
    lbTagFileName->setTextFormat(Qt::PlainText); // a file's name, shown as it is
    lbTagFileName->setFont(PixelFont(SansSerif, 11, true));
    lbTagFileName->move(344, 16);
    // No layout manages this label, so it must be fitted to its text here and again after each
    // change, as setTagFileLabel does.
    lbTagFileName->adjustSize();
}

void Form1Layout::setupLog()
{
    memo1 = new QPlainTextEdit(client);
    memo1->setObjectName(QStringLiteral("Memo1"));
    memo1->setGeometry(8, 240, 313, 290);
    memo1->setFont(PixelFont(Typewriter, 11, false, true));
    memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memo1->setTabChangesFocus(true); // Tab moves on to the next control, as in the grids
}

void Form1Layout::setupStatusBar(QMainWindow *window)
{
    statusBar1 = new QStatusBar(window);
    statusBar1->setObjectName(QStringLiteral("StatusBar1"));
    // layoutAnchored subtracts the same constant, so the bar's height must not follow the font or
    // the style.
    statusBar1->setFixedHeight(StatusBarHeight);
    statusBar1->setSizeGripEnabled(true);
    window->setStatusBar(statusBar1);
    // The single text as a permanent label: a status message would be wiped by every menu
    // item the pointer passes over.
    statusText = new QLabel(statusBar1);
    statusText->setObjectName(QStringLiteral("StatusBar1Text"));
    statusText->setTextFormat(Qt::PlainText);
    statusBar1->addWidget(statusText, 1);
}

void Form1Layout::setupReaderGrid()
{
    sgRfid = makeGrid(client, "sg_rfid", LookDisplay::ReaderRows, 15, {41, 48, 76});
    sgRfid->setGeometry(148, 86, 173, 148);
    sgRfid->setSelectionBehavior(QAbstractItemView::SelectRows);
    sgRfid->setSelectionMode(QAbstractItemView::SingleSelection);
    sgRfid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    sgRfid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    sgRfid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Works only once the behaviour is set to rows: with single selection of items, selectRow
    // would select nothing.
    sgRfid->selectRow(0);
    // Tab leaves a grid instead of walking its cells.
    sgRfid->setTabKeyNavigation(false);
}

void Form1Layout::setupTagGrid()
{
    // The widths add up to 335 of the grid's 361 pixels, which leaves 26 for the frame and the
    // vertical scroll bar.
    sgTags = makeGrid(client, "sg_tags", LookDisplay::TagRows, 16, {109, 71, 51, 104});
    sgTags->setGeometry(328, 48, 361, 480);
    sgTags->setSelectionBehavior(QAbstractItemView::SelectItems);
    sgTags->setSelectionMode(QAbstractItemView::SingleSelection);
    // Table items are editable by default, so the triggers decide: here a double click, a key
    // press or a click on the selected cell opens the editor, while the reader grid has none.
    sgTags->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
                            | QAbstractItemView::AnyKeyPressed
                            | QAbstractItemView::SelectedClicked);
    sgTags->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    sgTags->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    sgTags->setTabKeyNavigation(false);
}

void Form1Layout::setupButton()
{
    btConnect = new QPushButton(QStringLiteral("CONNECT"), client);
    btConnect->setObjectName(QStringLiteral("bt_connect"));
    btConnect->setGeometry(8, 8, 313, 25);
    btConnect->setFont(PixelFont(Arial, 17, true));

    // Each call puts its second widget right after its first, so the chain is built from front to
    // back: log, reader grid, tag grid, button.
    QWidget::setTabOrder(memo1, sgRfid);
    QWidget::setTabOrder(sgRfid, sgTags);
    QWidget::setTabOrder(sgTags, btConnect);
}

void Form1Layout::setupMenu(QMainWindow *window)
{
    mainMenu1 = window->menuBar();
    mainMenu1->setObjectName(QStringLiteral("MainMenu1"));
    // Object names are the menus' own as the operator's world and the tests know them, spelling
    // included: "N2" is the Exit item and "est1" the Test item, not typing slips.
    file1 = mainMenu1->addMenu(QStringLiteral("File"));
    file1->setObjectName(QStringLiteral("File1"));
    connect1 = addAction(file1, "Connect1", QStringLiteral("Connect"));
    connect1->setIcon(ConnectIcon());
    disconnect1 = addAction(file1, "Disconnect1", QStringLiteral("Disconnect"));
    disconnect1->setIcon(DisconnectIcon());
    clearLog1 = addAction(file1, "ClearLog1", QStringLiteral("Clear Log"));
    file1->addSeparator()->setObjectName(QStringLiteral("N1"));
    loadRfidList1 = addAction(file1, "LoadRFIDlist1", QStringLiteral("Load RFID list"));
    saveRfidList1 = addAction(file1, "SaveRFIDlist1", QStringLiteral("Save RFID list"));
    file1->addSeparator()->setObjectName(QStringLiteral("N3"));
    exit1 = addAction(file1, "N2", QStringLiteral("Exit"));
    port1 = mainMenu1->addMenu(QStringLiteral("Port"));
    port1->setObjectName(QStringLiteral("Port1"));
    test1 = addAction(port1, "est1", QStringLiteral("Test"));

    window->move(598, 314);
    // ClientHeight covers the area below the menu bar, status bar included, so the menu bar's
    // height is added. It is asked for only now, as it depends on the menus just added.
    window->resize(ClientWidth, ClientHeight + mainMenu1->sizeHint().height());
}

void Form1Layout::layoutAnchored()
{
    const int bottom = client->height();
    // client ends above the status bar, so the design height is taken without it. Both sizes start
    // from the design values, not the current ones, so repeated calls do not add up: 30 pixels
    // more give 320 for the log and 510 for the tag grid. A client far too short gives 0, not a
    // negative height.
    const int designBottom = ClientHeight - StatusBarHeight;
    memo1->resize(313, qMax(0, 290 + bottom - designBottom));
    sgTags->resize(361, qMax(0, 480 + bottom - designBottom));
}

bool OnColumnBorder(const QHeaderView *header, int x)
{
    const int column = header->logicalIndexAt(x);
    if (column < 0)
        return false;
    // The header uses this margin for its own resize handles, so the answer matches where a drag
    // would start. With a margin of 4 and columns of 41 and 48 pixels, the second spans 41 to 89:
    // x = 43 and x = 86 are on a border, x = 60 is not. The right edge of the last column counts
    // as well, since it can be dragged.
    const int grip = header->style()->pixelMetric(QStyle::PM_HeaderGripMargin, nullptr, header);
    const int left = header->sectionViewportPosition(column);
    const int right = left + header->sectionSize(column);
    // The left edge of the first column is no border between two columns.
    return (x < left + grip && header->visualIndex(column) > 0) || x > right - grip;
}

} // namespace velmora
