// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "Form1Display.h"
#include "Form1Layout.h"
#include "StationLink.h"
#include "core/AppState.h"
#include "core/Clock.h"
#include "core/ErrorReporter.h"
#include "detection/FrameReceiver.h"
#include "detection/PassageDetector.h"
#include "readers/PortMap.h"
#include "readers/ReaderPorts.h"
#include "readers/SerialPort.h"
#include "storage/PassageJournal.h"
#include "storage/PassageLogWriter.h"
#include "storage/SettingsFile.h"
#include "tags/TagList.h"

#include <QMainWindow>
#include <QTimer>
#include <QUrl>
#include <functional>
#include <memory>

namespace velmora {

// What the window needs from outside; tests replace the ports, dialogs and the error box.
struct FormServices
{
    const Clock *clock = nullptr;
    QString settingsPath;
    QString settingsFallbackPath; // read while settingsPath does not exist; may be empty
    ErrorReporter *reporter = nullptr; // null: a message box
    std::function<std::unique_ptr<SerialPort>(int slot, const PortMap &map)> makePort;
    std::function<QString(QWidget *parent)> chooseOpenFile;
    std::function<QString(QWidget *parent, const QString &preset)> chooseSaveFile;
    std::function<void(QWidget *parent, SerialPort &port, const PortMap &map)> showComSetup;
    std::function<void(const QUrl &url)> openUrl;
};

// The main window. It shows what the layers below report and binds every event to them.
// Spelling that looks wrong is kept on purpose: the settings file's section is "RS323" and the
// menus' items are named "est1" (Test) and "N2" (Exit), as the files and menus in use need them.
class TForm1 : public QMainWindow, public ErrorReporter
{
    Q_OBJECT
public:
    static inline const QString Caption = QStringLiteral("Velmora 0.0.02 lite");
    static inline const QString WebPage = QStringLiteral("https://velmora.example.org/");
    static inline const QString Author = QStringLiteral("Velmora team");

    explicit TForm1(FormServices services, QWidget *parent = nullptr);
    ~TForm1() override;

    AppState &state() { return m_state; }
    PassageJournal &journal() { return m_journal; }
    StationLink &station() { return m_station; }
    SerialPort &comPort(int slot) { return *m_ports.at(static_cast<size_t>(slot)); }
    QTimer &timer1() { return m_timer1; }
    QTimer &timer2() { return m_timer2; }
    QTimer &timer3() { return m_timer3; }

    // Event handlers, public so that a test can fire them as the window would.
    void FormCreate();
    void FormClose();
    void FormDestroy();
    void Timer1Timer();
    void Timer2Timer();
    void Timer3Timer();
    void bt_connectClick();
    void Connect1Click();
    void Disconnect1Click();
    void ClearLog1Click();
    void LoadRFIDlist1Click();
    void SaveRFIDlist1Click();
    void Test1Click();
    void StatusBar1Click();
    void sg_rfidMouseDown(Qt::MouseButton button);
    void sg_tagsSetEditText(int column, int row, const QString &value);
    void ComPortRxChar(int slot, int count);

    // ErrorReporter: the standard error box, or the injected reporter.
    void report(const QString &message) override;

protected:
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void createPorts();
    void createTimers();
    void connectWidgets();
    bool guard(const std::function<void()> &handler);
    void connectReaders();
    void disconnectReaders();
    void tellTagListNotice();
    void warnIfTagListKept(bool always);
    void reportJournalError();

    FormServices m_services;
    Form1Layout m_ui;
    Form1Display m_display {m_ui};
    AppState m_state;
    PortMap m_portMap;
    SlotArray<std::unique_ptr<SerialPort>> m_ports;
    FrameReceiver m_receiver;
    PassageDetector m_detector;
    TagList m_tagList;
    PassageJournal m_journal;
    PassageLogWriter m_logWriter;
    StationLink m_station {m_state, *m_services.clock, m_display, m_journal};
    SettingsFile m_settingsFile;
    std::unique_ptr<ReaderPorts> m_readerPorts;
    // Timer1 (10 ms, always running): the clock and the presences that timed out. Timer2 (60 s,
    // from connect to disconnect): the minute's flush of the passage list to the hour's file.
    // Timer3 (400 ms, always running): the recording indicator's blink.
    QTimer m_timer1;
    QTimer m_timer2;
    QTimer m_timer3;
    bool m_closed = false;
    bool m_destroyed = false;
    QString m_warnedKeptFile; // the tag list file whose skipped saves were already reported
};

} // namespace velmora
