// SPDX-License-Identifier: Apache-2.0
#include "TForm1.h"

#include "PortSettings.h"
#include "ShapeWidget.h"
#include "TagGridDelegate.h"
#include "core/FileText.h"

#include <QAction>
#include <QCloseEvent>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QStatusBar>
#include <QTableWidget>

namespace velmora {

TForm1::TForm1(FormServices services, QWidget *parent)
    : QMainWindow(parent)
    , m_services(std::move(services))
    , m_receiver(m_state, *m_services.clock, m_display)
    , m_detector(m_state, *m_services.clock, m_display)
    , m_tagList(m_state, m_display)
    , m_journal([this] { return m_logWriter.fileForLine(); })
    , m_logWriter(m_state, *m_services.clock, m_journal)
    , m_settingsFile(m_services.settingsPath, m_services.settingsFallbackPath)
{
    m_ui.setupUi(this);
    connectWidgets();
    m_detector.setPassageSink(&m_station); // hands each passage on to the journal
    m_station.showBrokerState = [this](const QString &text) { m_ui.shRec->setToolTip(text); };
    m_receiver.setDetector(&m_detector);
    createPorts();
    createTimers();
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

void TForm1::connectWidgets()
{
    m_ui.client->installEventFilter(this);
    m_ui.statusBar1->installEventFilter(this);
    m_ui.sgRfid->viewport()->installEventFilter(this);
    m_ui.sgRfid->horizontalHeader()->viewport()->installEventFilter(this);
    m_ui.sgTags->setItemDelegate(new TagGridDelegate(
        [this](int column, int row, const QString &text) { sg_tagsSetEditText(column, row, text); },
        m_ui.sgTags));
    connect(m_ui.btConnect, &QPushButton::clicked, this, &TForm1::bt_connectClick);
    connect(m_ui.connect1, &QAction::triggered, this, &TForm1::Connect1Click);
    connect(m_ui.disconnect1, &QAction::triggered, this, &TForm1::Disconnect1Click);
    connect(m_ui.clearLog1, &QAction::triggered, this, &TForm1::ClearLog1Click);
    connect(m_ui.loadRfidList1, &QAction::triggered, this, &TForm1::LoadRFIDlist1Click);
    connect(m_ui.saveRfidList1, &QAction::triggered, this, &TForm1::SaveRFIDlist1Click);
    connect(m_ui.test1, &QAction::triggered, this, &TForm1::Test1Click);
}

// The eight serial-port components, closed, with their design names and settings.
void TForm1::createPorts()
{
    static const char *const designNames[]
        = {"", "COM1", "COM8", "COM9", "COM16", "COM1", "COM1", "COM1", "COM1"};
    SlotArray<SerialPort *> raw {};
    for (int n = 1; n <= AppState::SlotCount; ++n) {
        m_ports[n] = m_services.makePort(n, m_portMap);
        m_ports[n]->setPort(QString::fromLatin1(designNames[n]));
        m_ports[n]->setSettings(SerialSettings {});
        m_ports[n]->onRxChar = [this, n](int count) { ComPortRxChar(n, count); };
        raw[n] = m_ports[n].get();
    }
    m_readerPorts = std::make_unique<ReaderPorts>(m_state, m_display, raw);
}

void TForm1::createTimers()
{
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
    m_ui.statusText->setText(
        QStringLiteral("Velmora Version 0.0.02 lite (2015.07.01) %1 %2").arg(Author, WebPage));
    // The rest of the state starts as AppState makes it: disconnected, no passages, no file.
    m_state.counterFrequency = m_services.clock->frequency();
    // A failing step skips the rest; the window opens all the same.
    Settings s;
    const bool settingsRead = guard([this, &s] {
        s = m_settingsFile.ReadIniFile();
        m_portMap = PortMap(m_settingsFile.devices());
        ApplyPortSettings(s, m_ports);
        m_state.tagFileName = s.tagFileName;
        m_state.maxDelayMs = s.maxDelayMs;
    });
    if (!settingsRead)
        return;
    // Passages a crashed run journaled but never flushed go to their files first. A file that
    // cannot be written is reported and its lines wait in the journal for the next start; the
    // set-aside and the tag list must not depend on it, or the first flush would replace the
    // hour's earlier file and the close would write an empty table over the tag list.
    // The broker's outbox first: it takes the journal's passages before the recovery empties it.
    // Told on screen and on stderr, never in a box: a station may have no one to close it.
    for (const QString &problem : s.problems)
        m_station.tell(problem);
    guard([this] {
        // A password must not stay readable by others for the run, nor after a crash.
        const QString madePrivate = m_settingsFile.MakePrivateIfSecret();
        if (!madePrivate.isEmpty())
            m_station.tell(madePrivate);
    });
    guard([this, &s] {
        QFile file(m_settingsFile.path());
        m_station.start(file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray(),
                        s.silentAlarmMin, PassageJournal::FileName);
        // A flushed passage leaves the journal only once the outbox has it too.
        m_journal.setForgetGate(m_station.outboxGate());
    });
    guard([this] { m_journal.Recover(); });
    guard([this] {
        m_logWriter.SetAside();
        if (TagList::IsTagListFile(m_state.tagFileName))
            m_tagList.ReadTAGFile(m_state.tagFileName);
    });
    tellTagListNotice();
    // A station nobody attends records again by itself after a power cut.
    if (s.connectAtStart)
        Connect1Click();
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
    guard([this] { disconnectReaders(); });
    // Pending passages reach the log file before the list goes; nothing may be added after.
    // Recording has ended, so the writes may be waited for here.
    guard([this] { m_logWriter.flushNow(); });
    m_journal.waitUntilWritten();
    m_journal.setForgetGate({});
    m_station.stop();
    reportJournalError();
    m_timer1.stop();
    m_state.passageLog.clear();
    m_state.passageLogReleased = true;
}

void TForm1::FormDestroy()
{
    if (m_destroyed)
        return;
    m_destroyed = true;
    // A failed tag list save ends the shutdown's writes, as a failing step ends any handler: the
    // settings file keeps what it held. A save skipped to keep a file that failed to load is no
    // failure.
    const bool tagListSaved = guard([this] { m_tagList.AutoSaveTAGFile(m_state.tagFileName); });
    warnIfTagListKept(true);
    if (tagListSaved)
        guard([this] { m_settingsFile.SaveIniFile(CurrentSettings(m_ports, m_state)); });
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

// ---- Ticks and reader events ----------------------------------------------------------------

void TForm1::Timer1Timer()
{
    guard([this] {
        m_detector.closeTimedOut([this](int slot) { m_ports[slot]->receivePending(); });
    });
    guard([this] { m_logWriter.collect(); });
    reportJournalError();
}

// Once per run of failures: the journal keeps the lines and tries again meanwhile.
void TForm1::reportJournalError()
{
    const QString error = m_journal.takeError();
    if (!error.isEmpty())
        report(error);
}

void TForm1::Timer2Timer()
{
    guard([this] { m_logWriter.flush(); });
}

void TForm1::Timer3Timer()
{
    m_display.blinkIndicator(m_state.connected);
}

void TForm1::ComPortRxChar(int slot, int count)
{
    m_station.byteArrived(slot);
    try {
        m_receiver.receive(slot, count, *m_ports[slot]);
    } catch (...) {
        // A failing read is not shown; the port's next event is handled as usual.
    }
}

// ---- Commands ---------------------------------------------------------------------------------

void TForm1::bt_connectClick()
{
    guard([this] {
        const bool connect = !m_state.connected;
        if (connect)
            connectReaders();
        else
            disconnectReaders();
        m_display.showConnected(connect);
    });
}

void TForm1::Connect1Click()
{
    guard([this] {
        connectReaders();
        m_display.showConnected(true);
    });
}

void TForm1::Disconnect1Click()
{
    guard([this] {
        m_logWriter.flushNow(); // a failure keeps the readers connected
        disconnectReaders();
        m_display.showConnected(false);
    });
}

// The minute's flush runs while connected. It starts first: a connect that fails halfway still
// leaves the program connected. A running timer keeps its minute, so that a Connect while
// connected does not put the next flush off.
void TForm1::connectReaders()
{
    if (!m_timer2.isActive())
        m_timer2.start();
    m_readerPorts->connectAll();
}

void TForm1::disconnectReaders()
{
    m_timer2.stop();
    m_readerPorts->disconnectAll();
}

void TForm1::ClearLog1Click()
{
    m_display.clearLog();
    m_state.passageCounter = 0;
}

void TForm1::LoadRFIDlist1Click()
{
    guard([this] {
        const QString chosen = m_services.chooseOpenFile(this);
        if (chosen.isEmpty())
            return;
        if (m_tagList.LoadRFIDlist(chosen))
            m_settingsFile.SaveIniFile(CurrentSettings(m_ports, m_state));
    });
    tellTagListNotice();
}

void TForm1::tellTagListNotice()
{
    const QString notice = m_tagList.takeNotice();
    if (!notice.isEmpty())
        m_station.tell(notice);
}

void TForm1::SaveRFIDlist1Click()
{
    guard([this] {
        const QString chosen = m_services.chooseSaveFile(this, m_state.tagFileName);
        if (chosen.isEmpty())
            return;
        m_tagList.SaveRFIDlist(chosen);
        m_settingsFile.SaveIniFile(CurrentSettings(m_ports, m_state));
    });
}

void TForm1::Test1Click()
{
    guard([this] { m_readerPorts->scanPorts(); });
}

void TForm1::StatusBar1Click()
{
    if (m_services.openUrl)
        m_services.openUrl(QUrl(WebPage));
}

void TForm1::sg_rfidMouseDown(Qt::MouseButton)
{
    const QList<QTableWidgetSelectionRange> ranges = m_ui.sgRfid->selectedRanges();
    if (ranges.isEmpty() || ranges.first().leftColumn() != 0)
        return;
    const int slot = ranges.first().topRow() + 1;
    if (slot < 1 || slot > AppState::SlotCount)
        return;
    guard([this, slot] { m_services.showComSetup(this, *m_ports[slot], m_portMap); });
}

void TForm1::sg_tagsSetEditText(int column, int row, const QString &value)
{
    // The grid holds the new text already. Only the name column reaches the table, whichever
    // cell was edited.
    Q_UNUSED(column);
    Q_UNUSED(value);
    guard([this, row] { m_tagList.setTagName(row, m_display.tagName(row)); });
    warnIfTagListKept(false);
}

// The grids and the status bar tell their presses here; the client area its size.
bool TForm1::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_ui.client && event->type() == QEvent::Resize && m_ui.sgTags) {
        m_ui.layoutAnchored();
    } else if (watched == m_ui.statusBar1 && event->type() == QEvent::MouseButtonPress) {
        StatusBar1Click();
    } else if (watched == m_ui.sgRfid->viewport() && event->type() == QEvent::MouseButtonPress) {
        const auto button = static_cast<QMouseEvent *>(event)->button();
        // The grid selects the pressed row first; the dialog then opens for the selection.
        // Other buttons keep the previous selection.
        QMetaObject::invokeMethod(
            this, [this, button] { sg_rfidMouseDown(button); }, Qt::QueuedConnection);
        return button != Qt::LeftButton;
    } else if (watched == m_ui.sgRfid->horizontalHeader()->viewport()
               && event->type() == QEvent::MouseButtonPress) {
        // The header row selects nothing: the dialog opens for the row already selected. A
        // left press on a column border only resizes the column.
        const auto *press = static_cast<QMouseEvent *>(event);
        const auto button = press->button();
        if (button != Qt::LeftButton
            || !OnColumnBorder(m_ui.sgRfid->horizontalHeader(), press->position().toPoint().x())) {
            QMetaObject::invokeMethod(
                this, [this, button] { sg_rfidMouseDown(button); }, Qt::QueuedConnection);
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void TForm1::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    m_ui.layoutAnchored();
}

} // namespace velmora
