// SPDX-License-Identifier: Apache-2.0
#include "ProgramServices.h"

#include "TComSetupFrm.h"
#include "readers/QtSerialPort.h"

#include <QDesktopServices>
#include <QFileDialog>

namespace velmora {

FormServices ProgramServices(const Clock &clock, const QString &settingsPath,
                             const QString &settingsFallbackPath)
{
    FormServices s;
    // Only the address is kept, so the clock must outlive the services and the window built on
    // them.
    s.clock = &clock;
    s.settingsPath = settingsPath;
    s.settingsFallbackPath = settingsFallbackPath;
    // The slot number is ignored: every slot gets the same kind of port.
    s.makePort = [](int, const PortMap &map) -> std::unique_ptr<SerialPort> {
        return std::make_unique<QtSerialPort>(map);
    };
    // The open dialog offers the name chosen the time before.
    s.chooseOpenFile = [last = std::make_shared<QString>()](QWidget *parent) {
        const QString chosen = QFileDialog::getOpenFileName(parent, QString(), *last);
        // Cancelling returns an empty name and leaves the remembered one alone. The name sits
        // behind a shared pointer, so copies of this function object go on sharing it.
        if (!chosen.isEmpty())
            *last = chosen;
        return chosen;
    };
    s.chooseSaveFile = [](QWidget *parent, const QString &preset) {
        // The dialog does not ask before an existing file is picked; a cancel comes back as an
        // empty name.
        return QFileDialog::getSaveFileName(parent, QString(), preset, QString(), nullptr,
                                            QFileDialog::DontConfirmOverwrite);
    };
    s.showComSetup = [](QWidget *parent, SerialPort &port, const PortMap &map) {
        ShowComSetup(parent, port, map);
    };
    s.openUrl = [](const QUrl &url) { QDesktopServices::openUrl(url); };
    return s;
}

} // namespace velmora
