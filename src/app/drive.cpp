// SPDX-License-Identifier: Apache-2.0
// The program's window driven from the command line, for the screenshot, end-to-end tests,
// benchmarks and soak runs. Same window, same services and same settings rules as velmora,
// but the settings file is named here and CONNECT can be pressed without a person.
//
// Usage: velmora-drive --settings FILE [--connect] [--after MS] [--screenshot PNG] [--quit]
//                      [--stalls FILE]
//   --connect        press CONNECT once the window is shown; prints "connected" on stdout
//   --after MS       wait MS milliseconds, then take the screenshot and/or quit
//   --screenshot PNG save the window as PNG
//   --quit           close the window (the normal shutdown) after --after
//   --stalls FILE    a 10 ms timer on the GUI thread; every gap of 50 ms or more between two of
//                    its ticks goes to FILE the moment it ends, as "CLOCK_MONOTONIC ms, wall-clock
//                    ms since the epoch, gap ms, then the GUI thread's ms on a CPU, ms waiting
//                    for one and the rest (slept or blocked) within the gap" (soak runs set these
//                    beside the minimal loop's and the traced syncs)
// Runs in the working directory; SIGTERM, SIGINT and SIGHUP close the window as in velmora.
#include "SignalCloser.h"
#include "core/SystemClock.h"
#include "core/ThreadTimes.h"
#include "ui/ProgramServices.h"
#include "ui/TForm1.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <memory>
#include <mutex>
#include <vector>

namespace {

double MonotonicMs()
{
    timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) * 1000.0 + double(ts.tv_nsec) / 1e6;
}

// Gaps in the GUI thread's event handling: a tick that comes 50 ms or more after the one before.
class StallWatch
{
public:
    StallWatch(QObject *owner, std::FILE *out)
        : m_out(out)
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, owner, [this] { tick(); });
        m_last = MonotonicMs();
        m_lastTimes = velmora::ThreadTimes::read(m_times);
        m_timer.start();
    }
    ~StallWatch()
    {
        std::fclose(m_out);
        if (m_times >= 0)
            ::close(m_times);
    }
    StallWatch(const StallWatch &) = delete;
    StallWatch &operator=(const StallWatch &) = delete;

private:
    void tick()
    {
        const double now = MonotonicMs();
        const velmora::ThreadTimes times = velmora::ThreadTimes::read(m_times);
        if (now - m_last >= 50.0) {
            timespec wall {};
            clock_gettime(CLOCK_REALTIME, &wall);
            std::fprintf(m_out, "%.3f\t%lld\t%.1f", now,
                         static_cast<long long>(wall.tv_sec) * 1000 + wall.tv_nsec / 1000000,
                         now - m_last);
            velmora::PrintStallShares(m_out, m_lastTimes, times, now - m_last);
            std::fputc('\n', m_out);
            std::fflush(m_out);
        }
        m_last = now;
        m_lastTimes = times;
    }

    std::FILE *m_out;
    QTimer m_timer;
    double m_last = 0;
    int m_times = velmora::ThreadTimes::openForThisThread(); // made on the GUI thread
    velmora::ThreadTimes m_lastTimes;
};

// How long a passage waited for its line to be synced in the journal, for the benchmarks: a
// histogram by tenths of a millisecond up to two seconds, the rest in the last bucket. Filled on
// the journal's writer thread, printed at the end.
class SyncLatency
{
public:
    void add(const std::vector<velmora::PassageJournal::SteadyClock::duration> &waited)
    {
        const std::lock_guard lock(m_mutex);
        ++m_syncs;
        for (const auto &w : waited) {
            const double ms = std::chrono::duration<double, std::milli>(w).count();
            m_maxMs = std::max(m_maxMs, ms);
            m_buckets[std::min(Buckets - 1, static_cast<std::size_t>(ms * 10.0))]++;
            ++m_lines;
        }
    }

    void print() const
    {
        const std::lock_guard lock(m_mutex);
        std::printf("journal: %llu lines in %llu syncs; handed over to synced: median %.1f ms, "
                    "p99 %.1f ms, max %.1f ms\n",
                    static_cast<unsigned long long>(m_lines),
                    static_cast<unsigned long long>(m_syncs), quantile(0.5), quantile(0.99),
                    m_maxMs);
    }

private:
    static constexpr std::size_t Buckets = 20001;

    // The upper edge of the smallest bucket at or below which the share of lines lies.
    double quantile(double share) const
    {
        if (m_lines == 0)
            return 0;
        const auto wanted = static_cast<std::uint64_t>(std::ceil(share * double(m_lines)));
        std::uint64_t seen = 0;
        for (std::size_t i = 0; i < m_buckets.size(); ++i) {
            seen += m_buckets[i];
            if (seen >= wanted)
                return i + 1 < m_buckets.size() ? double(i + 1) / 10.0 : m_maxMs;
        }
        return m_maxMs;
    }

    mutable std::mutex m_mutex;
    std::vector<std::uint32_t> m_buckets = std::vector<std::uint32_t>(Buckets, 0);
    std::uint64_t m_lines = 0;
    std::uint64_t m_syncs = 0;
    double m_maxMs = 0;
};

} // namespace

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
    const QCommandLineOption stalls(QStringLiteral("stalls"), {}, QStringLiteral("FILE"));
    p.addOptions({settings, connectOpt, after, screenshot, quit, stalls});
    p.process(app);
    if (!p.isSet(settings)) {
        std::fprintf(stderr, "velmora-drive: --settings FILE is required\n");
        return 2;
    }

    velmora::SystemClock clock;
    SyncLatency syncLatency; // outlives the window: its journal syncs until it is gone
    velmora::TForm1 form(velmora::ProgramServices(clock, p.value(settings)));
    velmora::SignalCloser closer(&form);
    form.journal().setSyncObserver([&syncLatency](const auto &waited) { syncLatency.add(waited); });
    std::unique_ptr<StallWatch> stallWatch;
    if (p.isSet(stalls)) {
        std::FILE *out = std::fopen(qPrintable(p.value(stalls)), "w");
        if (!out) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(p.value(stalls)));
            return 2;
        }
        stallWatch = std::make_unique<StallWatch>(&form, out);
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
            if (p.isSet(quit) || p.isSet(screenshot))
                form.close();
        });
    }
    const int rc = app.exec();
    syncLatency.print();
    return status ? status : rc;
}
