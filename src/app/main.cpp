// SPDX-License-Identifier: Apache-2.0
#include "SettingsLocation.h"
#include "SignalCloser.h"
#include "core/SystemClock.h"
#include "ui/ProgramServices.h"
#include "ui/TForm1.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Velmora"));
    // Lets the desktop match the window to its menu entry and icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("velmora"));

    const velmora::SettingsLocation settings
        = velmora::ChooseSettingsLocation(velmora::ProbeSettingsPlace(
            QCoreApplication::applicationFilePath(), QStringLiteral(VELMORA_INSTALLED_MARKER)));
    // The folder in ~/.config may not exist on the first run; without it the save at close would
    // fail. When it cannot be made, that save reports the path.
    if (settings.inConfigHome)
        QDir().mkpath(QFileInfo(settings.path).absolutePath());

    velmora::SystemClock clock;
    velmora::TForm1 form(velmora::ProgramServices(clock, settings.path, settings.besideExecutable));
    velmora::SignalCloser closer(&form);
    form.show();
    return app.exec();
}
