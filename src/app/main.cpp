#include "SignalCloser.h"
#include "core/SystemClock.h"
#include "storage/SettingsFile.h"
#include "ui/ProgramServices.h"
#include "ui/TForm1.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Velmora"));

    velmora::SystemClock clock;
    const QString settingsPath
        = velmora::SettingsFile::PathForExecutable(QCoreApplication::applicationFilePath());
    velmora::TForm1 form(velmora::ProgramServices(clock, settingsPath));
    velmora::SignalCloser closer(&form);
    form.show();
    return app.exec();
}
