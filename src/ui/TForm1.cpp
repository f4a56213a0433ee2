#include "TForm1.h"

#include "MenuIcons.h"
#include "ShapeWidget.h"
#include "TagGridDelegate.h"
#include "core/Errors.h"
#include "core/FileText.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QStyle>
#include <QTableWidget>
#include <QTextBlock>
#include <QTextCursor>

namespace velmora {

namespace {

constexpr int ClientWidth = 694;
constexpr int ClientHeight = 550;
constexpr int StatusBarHeight = 19;
constexpr int SlotLabelTop = 104;
constexpr int SlotLabelPitch = 16;
constexpr int ReaderRows = 9; // header row included
constexpr int TagRows = 50;   // header row included

// The program's own lines stay out of the log's undo history: kept there, every line added and
// removed would stay in memory for as long as the program runs, though about 50 are shown.
template<typename Edit>
void WithoutUndo(QPlainTextEdit *memo, Edit edit)
{
    QTextDocument *doc = memo->document();
    doc->setUndoRedoEnabled(false);
    edit();
    doc->setUndoRedoEnabled(true);
}

QColor qcolour(Colour c)
{
    const auto v = rgb(c);
    return QColor((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
}

// Pixel-sized fonts, as the window was laid out for 96 dots per inch; later families stand in
// where the first is missing.
QFont pixelFont(const QStringList &families, int pixels, bool bold = false, bool fixedPitch = false)
{
    QFont f;
    f.setFamilies(families);
    f.setPixelSize(pixels);
    f.setBold(bold);
    f.setFixedPitch(fixedPitch);
    return f;
}

const QStringList SansSerif{"MS Sans Serif", "Liberation Sans", "DejaVu Sans", "Sans Serif"};
const QStringList Arial{"Arial", "Liberation Sans", "DejaVu Sans", "Sans Serif"};
const QStringList Typewriter{"Lucida Sans Typewriter", "Liberation Mono", "DejaVu Sans Mono",
                             "Monospace"};

void setColours(QWidget *w, std::optional<Colour> background, std::optional<Colour> text)
{
    QPalette p = w->palette();
    if (background)
        p.setColor(QPalette::Window, qcolour(*background));
    if (text)
        p.setColor(QPalette::WindowText, qcolour(*text));
    w->setPalette(p);
    w->setAutoFillBackground(true);
}

QTableWidget *makeGrid(QWidget *parent, const char *name, int rows, int rowHeight,
                       std::initializer_list<int> widths)
{
    auto *grid = new QTableWidget(rows - 1, static_cast<int>(widths.size()), parent);
    grid->setObjectName(QString::fromLatin1(name));
    grid->setFont(pixelFont(SansSerif, 11, false, true));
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
    grid->verticalHeader()->setMinimumSectionSize(rowHeight + 1);
    grid->verticalHeader()->setDefaultSectionSize(rowHeight + 1);
    grid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    grid->setWordWrap(false);
    grid->setShowGrid(true);
    for (int r = 0; r < rows - 1; ++r) {
        for (int col = 0; col < static_cast<int>(widths.size()); ++col)
            grid->setItem(r, col, new QTableWidgetItem());
    }
    return grid;
}

// Where a left press in a grid's header grabs a column border (to drag its width), as the header
// itself decides it.
bool OnColumnBorder(const QHeaderView *header, int x)
{
    const int column = header->logicalIndexAt(x);
    if (column < 0)
        return false;
    const int grip = header->style()->pixelMetric(QStyle::PM_HeaderGripMargin, nullptr, header);
    const int left = header->sectionViewportPosition(column);
    const int right = left + header->sectionSize(column);
    // The left edge of the first column is no border between two columns.
    return (x < left + grip && header->visualIndex(column) > 0) || x > right - grip;
}

} // namespace

TForm1::TForm1(FormServices services, QWidget *parent)
    : QMainWindow(parent)
    , m_services(std::move(services))
    , m_receiver(m_state, *m_services.clock, *this)
    , m_detector(m_state, *m_services.clock, *this)
    , m_tagList(m_state, *this)
    , m_logWriter(m_state, *m_services.clock)
    , m_journal(m_state, *m_services.clock)
    , m_settingsFile(m_services.settingsPath)
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Velmora"));
    setWindowIcon(WindowIcon());
    setFont(pixelFont(SansSerif, 11));
    QPalette p = palette();
    p.setColor(QPalette::Window, qcolour(Colour::BtnFace));
    setPalette(p);

    buildControls();
    buildMenu();
    m_detector.setPassageSink(&m_journal);
    m_logWriter.setJournal(&m_journal);

    // The eight serial-port components, closed, with their design names and settings.
    static const char *const designNames[] = {"", "COM1", "COM8", "COM9", "COM16",
                                              "COM1", "COM1", "COM1", "COM1"};
    std::array<SerialPort *, 9> raw{};
    for (int n = 1; n <= AppState::SlotCount; ++n) {
        m_ports[n] = m_services.makePort(n, m_portMap);
        m_ports[n]->setPort(QString::fromLatin1(designNames[n]));
        m_ports[n]->setSettings(SerialSettings{});
        m_ports[n]->onRxChar = [this, n](int count) { ComPortRxChar(n, count); };
        raw[n] = m_ports[n].get();
    }
    m_readerPorts = std::make_unique<ReaderPorts>(m_state, *this, raw, [this](bool on) {
        // Enabling a running timer leaves its minute alone: a Connect while connected must not
        // put the next flush off.
        if (!on)
            m_timer2.stop();
        else if (!m_timer2.isActive())
            m_timer2.start();
    });

    m_timer1.setObjectName(QStringLiteral("Timer1"));
    m_timer1.setTimerType(Qt::PreciseTimer);
    m_timer1.setInterval(10);
    m_timer2.setObjectName(QStringLiteral("Timer2"));
    m_timer2.setInterval(60000);
    m_timer3.setObjectName(QStringLiteral("Timer3"));
    m_timer3.setInterval(400);
    connect(&m_timer1, &QTimer::timeout, this, &TForm1::Timer1Timer);
    connect(&m_timer2, &QTimer::timeout, this, &TForm1::Timer2Timer);
    connect(&m_timer3, &QTimer::timeout, this, &TForm1::Timer3Timer);
    m_timer1.start();
    m_timer3.start();

    move(598, 314);
    resize(ClientWidth, ClientHeight + menuBar()->sizeHint().height());

    FormCreate();
}

TForm1::~TForm1()
{
    FormDestroy();
    m_timer1.stop();
    m_timer2.stop();
    m_timer3.stop();
    m_readerPorts.reset();
    for (auto &port : m_ports) {
        if (port) {
            port->onRxChar = nullptr;
            port->onLost = nullptr;
        }
    }
}

void TForm1::buildControls()
{
    m_client = new QWidget(this);
    m_client->setObjectName(QStringLiteral("client"));
    setCentralWidget(m_client);
    m_client->installEventFilter(this);

    auto *bevel = new QFrame(m_client);
    bevel->setObjectName(QStringLiteral("Bevel1"));
    bevel->setFrameStyle(QFrame::Box | QFrame::Sunken);
    bevel->setGeometry(328, 8, 361, 33);

    m_shape1 = new ShapeWidget(ShapeWidget::Kind::RoundRect, Qt::black, m_client);
    m_shape1->setObjectName(QStringLiteral("Shape1"));
    m_shape1->setGeometry(8, 40, 313, 41);

    m_lbClock = new QLabel(QStringLiteral("00:00:00"), m_client);
    m_lbClock->setObjectName(QStringLiteral("lb_clock"));
    m_lbClock->setGeometry(40, 42, 145, 39);
    m_lbClock->setAlignment(Qt::AlignCenter);
    m_lbClock->setFont(pixelFont(Arial, 32, true, true));
    setColours(m_lbClock, Colour::Black, Colour::Lime);

    for (int n = 1; n <= AppState::SlotCount; ++n) {
        auto *label = new QLabel(m_client);
        label->setObjectName(QStringLiteral("lb_c%1").arg(n));
        label->setGeometry(8, SlotLabelTop + SlotLabelPitch * (n - 1), 113, 15);
        label->setAlignment(Qt::AlignCenter);
        label->setFont(pixelFont(Arial, 11, false, true));
        setColours(label, Colour::Silver, Colour::Black);
        m_slotLabels[n] = label;
    }

    m_shRec = new ShapeWidget(ShapeWidget::Kind::Circle, qcolour(Colour::Gray), m_client);
    m_shRec->setObjectName(QStringLiteral("sh_rec"));
    m_shRec->setGeometry(16, 48, 25, 25);

    m_lbTagFileName = new QLabel(QStringLiteral("TAGS File in use:"), m_client);
    m_lbTagFileName->setObjectName(QStringLiteral("lb_tagfilename"));
    m_lbTagFileName->setFont(pixelFont(SansSerif, 11, true));
    m_lbTagFileName->move(344, 16);
    m_lbTagFileName->adjustSize();

    m_memo1 = new QPlainTextEdit(m_client);
    m_memo1->setObjectName(QStringLiteral("Memo1"));
    m_memo1->setGeometry(8, 240, 313, 290);
    m_memo1->setFont(pixelFont(Typewriter, 11, false, true));
    m_memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_memo1->setTabChangesFocus(true); // Tab moves on to the next control, as in the grids

    m_statusBar1 = new QStatusBar(this);
    m_statusBar1->setObjectName(QStringLiteral("StatusBar1"));
    m_statusBar1->setFixedHeight(StatusBarHeight);
    m_statusBar1->setSizeGripEnabled(true);
    setStatusBar(m_statusBar1);
    m_statusBar1->installEventFilter(this);
    // The single text as a permanent label: a status message would be wiped by every menu
    // item the pointer passes over.
    m_statusText = new QLabel(m_statusBar1);
    m_statusText->setObjectName(QStringLiteral("StatusBar1Text"));
    m_statusBar1->addWidget(m_statusText, 1);

    m_sgRfid = makeGrid(m_client, "sg_rfid", ReaderRows, 15, {41, 48, 76});
    m_sgRfid->setGeometry(148, 86, 173, 148);
    m_sgRfid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_sgRfid->setSelectionMode(QAbstractItemView::SingleSelection);
    m_sgRfid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_sgRfid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_sgRfid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_sgRfid->selectRow(0);
    m_sgRfid->viewport()->installEventFilter(this);
    m_sgRfid->horizontalHeader()->viewport()->installEventFilter(this);

    m_sgTags = makeGrid(m_client, "sg_tags", TagRows, 16, {109, 71, 51, 104});
    m_sgTags->setGeometry(328, 48, 361, 480);
    m_sgTags->setSelectionBehavior(QAbstractItemView::SelectItems);
    m_sgTags->setSelectionMode(QAbstractItemView::SingleSelection);
    m_sgTags->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
                              | QAbstractItemView::AnyKeyPressed
                              | QAbstractItemView::SelectedClicked);
    m_sgTags->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_sgTags->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_sgTags->setItemDelegate(new TagGridDelegate(
        [this](int column, int row, const QString &text) { sg_tagsSetEditText(column, row, text); },
        m_sgTags));

    m_btConnect = new QPushButton(QStringLiteral("CONNECT"), m_client);
    m_btConnect->setObjectName(QStringLiteral("bt_connect"));
    m_btConnect->setGeometry(8, 8, 313, 25);
    m_btConnect->setFont(pixelFont(Arial, 17, true));
    connect(m_btConnect, &QPushButton::clicked, this, &TForm1::bt_connectClick);

    // Tab leaves a grid instead of walking its cells.
    m_sgRfid->setTabKeyNavigation(false);
    m_sgTags->setTabKeyNavigation(false);
    setTabOrder(m_memo1, m_sgRfid);
    setTabOrder(m_sgRfid, m_sgTags);
    setTabOrder(m_sgTags, m_btConnect);
}

void TForm1::buildMenu()
{
    QMenuBar *bar = menuBar();
    bar->setObjectName(QStringLiteral("MainMenu1"));
    QMenu *file = bar->addMenu(QStringLiteral("File"));
    file->setObjectName(QStringLiteral("File1"));
    auto add = [this](QMenu *menu, const char *name, const QString &caption,
                      void (TForm1::*handler)()) {
        QAction *a = menu->addAction(caption);
        a->setObjectName(QString::fromLatin1(name));
        if (handler)
            connect(a, &QAction::triggered, this, handler);
        return a;
    };
    add(file, "Connect1", QStringLiteral("Connect"), &TForm1::Connect1Click)
        ->setIcon(ConnectIcon());
    add(file, "Disconnect1", QStringLiteral("Disconnect"), &TForm1::Disconnect1Click)
        ->setIcon(DisconnectIcon());
    add(file, "ClearLog1", QStringLiteral("Clear Log"), &TForm1::ClearLog1Click);
    file->addSeparator()->setObjectName(QStringLiteral("N1"));
    add(file, "LoadRFIDlist1", QStringLiteral("Load RFID list"), &TForm1::LoadRFIDlist1Click);
    add(file, "SaveRFIDlist1", QStringLiteral("Save RFID list"), &TForm1::SaveRFIDlist1Click);
    file->addSeparator()->setObjectName(QStringLiteral("N3"));
    add(file, "N2", QStringLiteral("Exit"), nullptr); // has no action
    QMenu *port = bar->addMenu(QStringLiteral("Port"));
    port->setObjectName(QStringLiteral("Port1"));
    add(port, "est1", QStringLiteral("Test"), &TForm1::Test1Click);
}

bool TForm1::guard(const std::function<void()> &handler)
{
    return guarded(*this, handler);
}

void TForm1::report(const QString &message)
{
    if (m_services.reporter) {
        m_services.reporter->report(message);
        return;
    }
    QMessageBox::critical(isVisible() ? this : nullptr, QStringLiteral("Velmora"), message);
}

// ---- Life of the program --------------------------------------------------------------------

void TForm1::FormCreate()
{
    setWindowTitle(Caption);
    m_statusText->setText(QStringLiteral("Velmora Version 0.0.02 lite (2015.07.01) %1 %2")
                              .arg(Author, WebPage));
    m_state.connected = false;
    m_state.passageLog.clear();
    m_state.passageLogReleased = false;
    m_state.logDirty = false;
    m_state.passageCounter = 0;
    m_state.logFileName.clear();
    m_state.counterFrequency = m_services.clock->frequency();
    // A failing step skips the rest; the window opens all the same.
    const bool settingsRead = guard([this] {
        const Settings s = m_settingsFile.ReadIniFile();
        m_portMap = PortMap(m_settingsFile.devices());
        for (int n = 1; n <= AppState::SlotCount; ++n) {
            try {
                m_ports[n]->setPort(s.ports[n].portName);
                m_ports[n]->setSettings(s.ports[n].line);
            } catch (const VelmoraError &) {
                // a port that refuses a value keeps the rest of its design values
            }
        }
        m_state.tagFileName = s.tagFileName;
        m_state.maxDelayMs = s.maxDelayMs;
    });
    if (!settingsRead)
        return;
    // Passages a crashed run journaled but never flushed go to their files first. A file that
    // cannot be written is reported and its lines wait in the journal for the next start; the
    // set-aside and the tag list must not depend on it, or the first flush would replace the
    // hour's earlier file and the close would write an empty table over the tag list.
    guard([this] { m_journal.Recover(); });
    guard([this] {
        m_logWriter.SetAside();
        if (QFile::exists(m_state.tagFileName))
            m_tagList.ReadTAGFile(m_state.tagFileName);
    });
}

void TForm1::closeEvent(QCloseEvent *event)
{
    FormClose();
    QMainWindow::closeEvent(event);
}

void TForm1::FormClose()
{
    if (m_closed)
        return;
    m_closed = true;
    guard([this] { m_readerPorts->DisconnectCOMS(); });
    // Pending passages reach the log file before the list goes; nothing may be added after.
    // Recording has ended, so the writes may be waited for here.
    guard([this] { m_logWriter.flushNow(); });
    m_journal.waitUntilWritten();
    const QString journalError = m_journal.takeError();
    if (!journalError.isEmpty())
        report(journalError);
    m_timer1.stop();
    m_state.passageLog.clear();
    m_state.passageLogReleased = true;
}

void TForm1::FormDestroy()
{
    if (m_destroyed)
        return;
    m_destroyed = true;
    // Each save reports its own error; the settings do not depend on the tag list.
    guard([this] { m_tagList.AutoSaveTAGFile(m_state.tagFileName); });
    warnIfTagListKept(true);
    guard([this] { m_settingsFile.SaveIniFile(currentSettings()); });
}

// A tag list file that failed to load is not overwritten by automatic saves; say so, since
// names typed meanwhile are not in it.
void TForm1::warnIfTagListKept(bool always)
{
    const QString file = m_state.tagFileName;
    if (!m_tagList.isProtected(file) || (!always && m_warnedKeptFile == file))
        return;
    m_warnedKeptFile = file;
    report(QStringLiteral("Tag list file \"%1\" failed to load and is kept as it is: the table "
                          "is not saved into it. Correct the file and load it again, or save the "
                          "list under another name.")
               .arg(FullFileName(file)));
}

Settings TForm1::currentSettings() const
{
    Settings s;
    for (int n = 1; n <= AppState::SlotCount; ++n) {
        s.ports[n].portName = m_ports[n]->port();
        s.ports[n].line = m_ports[n]->settings();
    }
    s.tagFileName = m_state.tagFileName;
    s.maxDelayMs = m_state.maxDelayMs;
    return s;
}

// ---- Ticks and reader events ----------------------------------------------------------------

void TForm1::Timer1Timer()
{
    guard([this] { m_detector.Timer1Timer(); });
    guard([this] { m_logWriter.collect(); });
    const QString journalError = m_journal.takeError();
    if (!journalError.isEmpty())
        report(journalError);
}

void TForm1::Timer2Timer()
{
    guard([this] { m_logWriter.Timer2Timer(); });
}

void TForm1::Timer3Timer()
{
    const QColor red = qcolour(Colour::Red);
    if (!m_state.connected)
        m_shRec->setFill(qcolour(Colour::Gray));
    else if (m_shRec->fill() == red)
        m_shRec->setFill(qcolour(Colour::Maroon));
    else
        m_shRec->setFill(red);
}

void TForm1::ComPortRxChar(int slot, int count)
{
    try {
        m_receiver.ComPortRxChar(slot, count, *m_ports[slot]);
    } catch (...) {
        // A failing read is not shown; the port's next event is handled as usual.
    }
}

// ---- Commands ---------------------------------------------------------------------------------

void TForm1::bt_connectClick()
{
    guard([this] {
        if (m_state.connected) {
            m_readerPorts->DisconnectCOMS();
            m_btConnect->setText(QStringLiteral("CONNECT"));
        } else {
            m_readerPorts->ConnectCOMS();
            m_btConnect->setText(QStringLiteral("DISCONNECT"));
        }
    });
}

void TForm1::Connect1Click()
{
    guard([this] {
        m_readerPorts->ConnectCOMS();
        m_btConnect->setText(QStringLiteral("DISCONNECT"));
    });
}

void TForm1::Disconnect1Click()
{
    guard([this] {
        m_logWriter.flushNow(); // a failure keeps the readers connected
        m_readerPorts->DisconnectCOMS();
        m_btConnect->setText(QStringLiteral("CONNECT"));
    });
}

void TForm1::ClearLog1Click()
{
    clearLog();
    m_state.passageCounter = 0;
}

void TForm1::LoadRFIDlist1Click()
{
    guard([this] {
        const QString chosen = m_services.chooseOpenFile(this);
        if (chosen.isEmpty())
            return;
        if (m_tagList.LoadRFIDlist(chosen))
            m_settingsFile.SaveIniFile(currentSettings());
    });
}

void TForm1::SaveRFIDlist1Click()
{
    guard([this] {
        const QString chosen = m_services.chooseSaveFile(this, m_state.tagFileName);
        if (chosen.isEmpty())
            return;
        m_tagList.SaveRFIDlist(chosen);
        m_settingsFile.SaveIniFile(currentSettings());
    });
}

void TForm1::Test1Click()
{
    guard([this] { m_readerPorts->Test1Click(); });
}

void TForm1::StatusBar1Click()
{
    if (m_services.openUrl)
        m_services.openUrl(QUrl(WebPage));
}

void TForm1::sg_rfidMouseDown(Qt::MouseButton)
{
    const QList<QTableWidgetSelectionRange> ranges = m_sgRfid->selectedRanges();
    if (ranges.isEmpty() || ranges.first().leftColumn() != 0)
        return;
    const int slot = ranges.first().topRow() + 1;
    if (slot < 1 || slot > AppState::SlotCount)
        return;
    guard([this, slot] { m_services.showComSetup(this, *m_ports[slot], m_portMap); });
}

void TForm1::sg_tagsSetEditText(int column, int row, const QString &value)
{
    guard([this, column, row, value] { m_tagList.sg_tagsSetEditText(column, row, value); });
    warnIfTagListKept(false);
}

bool TForm1::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_client && event->type() == QEvent::Resize && m_sgTags) {
        layoutAnchored();
    } else if (watched == m_statusBar1 && event->type() == QEvent::MouseButtonPress) {
        StatusBar1Click();
    } else if (m_sgRfid && watched == m_sgRfid->viewport()
               && event->type() == QEvent::MouseButtonPress) {
        const auto button = static_cast<QMouseEvent *>(event)->button();
        // The grid selects the pressed row first; the dialog then opens for the selection.
        // Other buttons keep the previous selection.
        QMetaObject::invokeMethod(
            this, [this, button] { sg_rfidMouseDown(button); }, Qt::QueuedConnection);
        return button != Qt::LeftButton;
    } else if (m_sgRfid && watched == m_sgRfid->horizontalHeader()->viewport()
               && event->type() == QEvent::MouseButtonPress) {
        // The header row selects nothing: the dialog opens for the row already selected. A
        // left press on a column border only resizes the column.
        const auto *press = static_cast<QMouseEvent *>(event);
        const auto button = press->button();
        if (button != Qt::LeftButton
            || !OnColumnBorder(m_sgRfid->horizontalHeader(), press->position().toPoint().x())) {
            QMetaObject::invokeMethod(
                this, [this, button] { sg_rfidMouseDown(button); }, Qt::QueuedConnection);
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void TForm1::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    layoutAnchored();
}

// Memo1 and sg_tags follow the bottom edge; everything else keeps its place.
void TForm1::layoutAnchored()
{
    const int bottom = m_client->height();
    const int designBottom = ClientHeight - StatusBarHeight;
    m_memo1->resize(313, qMax(0, 290 + bottom - designBottom));
    m_sgTags->resize(361, qMax(0, 480 + bottom - designBottom));
}

// ---- Display ----------------------------------------------------------------------------------

void TForm1::setClock(const QString &text)
{
    if (m_lbClock->text() != text)
        m_lbClock->setText(text);
}

void TForm1::setSlotLabel(int slot, const QString &text, Colour background,
                          std::optional<Colour> textColour)
{
    if (slot < 1 || slot > AppState::SlotCount)
        return;
    QLabel *label = m_slotLabels[slot];
    label->setText(text);
    setColours(label, background, textColour);
}

void TForm1::setSlotToolTip(int slot, const QString &text)
{
    if (slot >= 1 && slot <= AppState::SlotCount)
        m_slotLabels[slot]->setToolTip(text);
}

void TForm1::setReaderCell(int column, int row, const QString &text)
{
    if (row >= 1 && row < ReaderRows && column >= 0 && column < m_sgRfid->columnCount())
        m_sgRfid->item(row - 1, column)->setText(text);
}

void TForm1::setTagCell(int column, int row, const QString &text)
{
    if (row >= 1 && row < TagRows && column >= 0 && column < m_sgTags->columnCount())
        m_sgTags->item(row - 1, column)->setText(text);
}

QString TForm1::tagCell(int column, int row) const
{
    if (row >= 1 && row < TagRows && column >= 0 && column < m_sgTags->columnCount())
        return m_sgTags->item(row - 1, column)->text();
    return {};
}

int TForm1::tagRowCount() const
{
    return TagRows;
}

void TForm1::setTagFileLabel(const QString &text)
{
    m_lbTagFileName->setText(text);
    m_lbTagFileName->adjustSize();
}

void TForm1::appendLogLine(const QString &line)
{
    WithoutUndo(m_memo1, [&] { m_memo1->appendPlainText(line); });
}

int TForm1::logLineCount() const
{
    const QTextDocument *doc = m_memo1->document();
    if (doc->isEmpty())
        return 0;
    return doc->blockCount();
}

void TForm1::removeFirstLogLine()
{
    WithoutUndo(m_memo1, [&] {
        QTextCursor c(m_memo1->document()->firstBlock());
        c.select(QTextCursor::BlockUnderCursor);
        c.movePosition(QTextCursor::NextCharacter, QTextCursor::KeepAnchor); // and its line break
        c.removeSelectedText();
    });
}

// One edit of the document: the line count and the scroll bar stay as they are, so only the text
// is repainted. Removed and appended one after the other, the scroll bar's range would drop and
// come back, and the bar be painted again at every passage, its largest painting cost.
void TForm1::appendLogLineDroppingFirst(const QString &line)
{
    WithoutUndo(m_memo1, [&] {
        QTextDocument *doc = m_memo1->document();
        QTextCursor edit(doc);
        edit.beginEditBlock();
        QTextCursor first(doc->firstBlock());
        first.select(QTextCursor::BlockUnderCursor);
        first.movePosition(QTextCursor::NextCharacter, QTextCursor::KeepAnchor);
        first.removeSelectedText();
        edit.movePosition(QTextCursor::End);
        edit.insertBlock();
        edit.insertText(line);
        edit.endEditBlock();
    });
}

void TForm1::clearLog()
{
    m_memo1->clear();
}

} // namespace velmora
