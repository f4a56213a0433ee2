// Renders the main window into a PNG, for the README and for checking the layout by eye.
// Usage: velmora-screenshot OUTPUT.png SETTINGS.ini [WAIT_MS] [--connect]
// Runs the real window in the working directory; with --connect it presses CONNECT first and
// waits WAIT_MS for passages to arrive.
#include "core/SystemClock.h"
#include "ui/ProgramServices.h"
#include "ui/TForm1.h"

#include <QApplication>
#include <QPushButton>
#include <QTimer>
#include <cstdio>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3) {
        std::fprintf(stderr, "usage: velmora-screenshot OUTPUT.png SETTINGS.ini [WAIT_MS] [--connect]\n");
        return 2;
    }
    const QString output = args.at(1);
    const int waitMs = args.size() > 3 ? args.at(3).toInt() : 500;
    const bool connectFirst = args.contains(QStringLiteral("--connect"));

    velmora::SystemClock clock;
    velmora::TForm1 form(velmora::ProgramServices(clock, args.at(2)));
    form.show();
    if (connectFirst)
        form.findChild<QPushButton *>(QStringLiteral("bt_connect"))->click();
    int status = 0;
    QTimer::singleShot(waitMs, &form, [&] {
        if (!form.grab().save(output)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(output));
            status = 1;
        }
        form.close();
    });
    const int rc = app.exec();
    return status ? status : rc;
}
