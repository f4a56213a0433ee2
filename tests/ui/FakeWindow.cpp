// SPDX-License-Identifier: Apache-2.0
#include "FakeWindow.h"

#include "support/FakeByteSource.h"

#include <QPushButton>

namespace velmora::test {

// Builds the main window on fakes and drives it as a user and its timers would. makeForm hands the
// window callbacks that record into the fixture or answer from it, so the fixture must outlive the
// form. passage feeds the port makePort noted for the slot, so the slot needs one first.
std::unique_ptr<TForm1> FakeWindow::makeForm()
{
    FormServices s;
    s.clock = &clock;
    s.settingsPath = dir.path("velmora.ini");
    s.reporter = &errors;
    s.makePort = [this](int slot, const PortMap &) -> std::unique_ptr<SerialPort> {
        auto port = std::make_unique<FakeSerialPort>();
        port->openErrno = [](const QString &) { return 0; };
        // Ownership goes to the window; this plain pointer is valid only as long as the window
        // keeps the port.
        ports[slot] = port.get();
        return port;
    };
    s.chooseOpenFile = [this](QWidget *) { return openChoice; };
    s.chooseSaveFile = [this](QWidget *, const QString &preset) {
        savePresets << preset;
        return saveChoice;
    };
    s.showComSetup
        = [this](QWidget *, SerialPort &port, const PortMap &) { setupShownFor << port.port(); };
    s.openUrl = [this](const QUrl &url) { openedUrls << url; };
    return std::make_unique<TForm1>(std::move(s));
}

void FakeWindow::connectAll(TForm1 &form)
{
    auto *button = form.findChild<QPushButton *>(QStringLiteral("bt_connect"));
    ASSERT_NE(button, nullptr);
    button->click();
    ASSERT_TRUE(form.state().connected);
}

void FakeWindow::passage(TForm1 &form, int slot, qint64 id)
{
    ports[slot]->receive(Frame(id));
    clock.advanceMs(300);
    form.Timer1Timer();
}

} // namespace velmora::test
