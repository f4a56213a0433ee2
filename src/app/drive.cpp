// SPDX-License-Identifier: Apache-2.0
// The program's window driven from the command line, for the screenshot, end-to-end tests,
// benchmarks and soak runs. Same window, same services and same settings rules as velmora,
// but the settings file is named here and CONNECT can be pressed without a person.
//
// Usage: velmora-drive --settings FILE [--connect] [--after MS] [--screenshot PNG]
//                      [--disconnect] [--quit] [--stalls FILE]
//   --connect        press CONNECT once the window is shown; prints "connected" on stdout
//   --after MS       wait MS milliseconds, then take the screenshot, disconnect and/or quit
//   --screenshot PNG save the window as PNG
//   --disconnect     choose File > Disconnect after --after; prints "disconnected in N ms", the
//                    time the click held the GUI thread
//   --quit           close the window (the normal shutdown) after --after; prints "closed in
//                    N ms", the time the close held the GUI thread
//   --stalls FILE    a 10 ms timer on the GUI thread; every gap of 50 ms or more between two of
//                    its ticks goes to FILE the moment it ends, as "CLOCK_MONOTONIC ms, wall-clock
//                    ms since the epoch, gap ms, then the GUI thread's ms on a CPU, ms waiting
//                    for one and the rest (slept or blocked) within the gap" (soak runs set these
//                    beside the minimal loop's and the traced syncs)
// Runs in the working directory; SIGTERM, SIGINT and SIGHUP close the window as in velmora.
#include "SignalCloser.h"
#include "core/SystemClock.h"
#include "measure/StallWatch.h"
#include "measure/SyncLatency.h"
#include "ui/ProgramServices.h"
#include "ui/TForm1.h"

#include <QAction>
#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTimer>
#include <cstdio>
#include <memory>

int main(int argc, char *argv[])
{
    QElapsedTimer sinceStart;
    sinceStart.start();
    QApplication app(argc, argv);
    QCommandLineParser p;
    const QCommandLineOption settings(QStringLiteral("settings"), {}, QStringLiteral("FILE"));
    const QCommandLineOption connectOpt(QStringLiteral("connect"));
    const QCommandLineOption after(QStringLiteral("after"), {}, QStringLiteral("MS"));
    const QCommandLineOption screenshot(QStringLiteral("screenshot"), {}, QStringLiteral("PNG"));
    const QCommandLineOption quit(QStringLiteral("quit"));
    const QCommandLineOption disconnectOpt(QStringLiteral("disconnect"));
    const QCommandLineOption stalls(QStringLiteral("stalls"), {}, QStringLiteral("FILE"));
    p.addOptions({settings, connectOpt, after, screenshot, disconnectOpt, quit, stalls});
    p.process(app);
    if (!p.isSet(settings)) {
        std::fprintf(stderr, "velmora-drive: --settings FILE is required\n");
        return 2;
    }

    velmora::SystemClock clock;
    velmora::measure::SyncLatency
        syncLatency; // outlives the window: its journal syncs until it is gone
    velmora::TForm1 form(velmora::ProgramServices(clock, p.value(settings)));
    velmora::SignalCloser closer(&form);
    form.journal().setSyncObserver([&syncLatency](const auto &waited) { syncLatency.add(waited); });
    std::unique_ptr<velmora::measure::StallWatch> stallWatch;
    if (p.isSet(stalls)) {
        std::FILE *out = std::fopen(qPrintable(p.value(stalls)), "w");
        if (!out) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(p.value(stalls)));
            return 2;
        }
        stallWatch = std::make_unique<velmora::measure::StallWatch>(&form, out);
    }
    form.show();
    QTimer::singleShot(0, &form, [&] {
        std::printf("shown after %lld ms\n", static_cast<long long>(sinceStart.elapsed()));
        if (p.isSet(connectOpt)) {
            form.findChild<QPushButton *>(QStringLiteral("bt_connect"))->click();
            std::printf("connected\n");
        }
        std::fflush(stdout);
    });
    int status = 0;
    if (p.isSet(after)) {
        QTimer::singleShot(p.value(after).toInt(), &form, [&] {
            if (p.isSet(screenshot) && !form.grab().save(p.value(screenshot))) {
                std::fprintf(stderr, "cannot write %s\n", qPrintable(p.value(screenshot)));
                status = 1;
            }
            QElapsedTimer held;
            if (p.isSet(disconnectOpt)) {
                held.start();
                form.findChild<QAction *>(QStringLiteral("Disconnect1"))->trigger();
                std::printf("disconnected in %lld ms\n", static_cast<long long>(held.elapsed()));
            }
            if (p.isSet(quit) || p.isSet(screenshot)) {
                held.start();
                form.close();
                if (p.isSet(quit))
                    std::printf("closed in %lld ms\n", static_cast<long long>(held.elapsed()));
            }
            std::fflush(stdout);
        });
    }
    const int rc = app.exec();
    syncLatency.print();
    return status ? status : rc;
}
