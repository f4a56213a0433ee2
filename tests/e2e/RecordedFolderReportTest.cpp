// SPDX-License-Identifier: Apache-2.0
// A folder recorded by the real program from the simulator's readers, across an hour boundary
// (the program's clock shifted by libfaketime), with a kill -9 and a restart in the first hour:
// velmora-report finds every passage the program kept, counts none twice, and sees nothing
// wrong with the files.
#include "ChildProcess.h"
#include "Passages.h"
#include "report/LogFileName.h"
#include "support/TempDir.h"
#include "support/WaitUntil.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <set>

using namespace velmora::test;

namespace {

const char *const FakeTimeLibrary = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1";
constexpr double DurableAfterMs = 210 + LatenessBoundMs;

struct CsvPassage
{
    QDateTime time;
    int reader = 0;
    qint64 durationMs = 0;
    QString tag;
    QString file;
    int line = 0;
};

std::vector<QList<QByteArray>> Rows(const QByteArray &csv)
{
    std::vector<QList<QByteArray>> rows;
    for (const QByteArray &line : csv.split('\n')) {
        if (!line.isEmpty())
            rows.push_back(line.chopped(line.endsWith('\r') ? 1 : 0).split(','));
    }
    return rows;
}

// The program's clock runs this many seconds ahead, so that it starts 25 s before an hour ends:
// room for its first run of 6 s, the kill and both starts, which the test checks came in time.
qint64 OffsetToHourEnd()
{
    const QTime now = QTime::currentTime();
    const int intoHour = now.minute() * 60 + now.second();
    return (3600 - 25 - intoHour + 3600) % 3600;
}

TEST(RecordedFolderReport, HoldsEveryKeptPassageOnceAcrossAnHourAKillAndARestart)
{
    if (!QFileInfo::exists(QString::fromLatin1(FakeTimeLibrary)))
        GTEST_SKIP() << "libfaketime (package faketime, scripts/install-deps.sh) is missing";
    TempDir dir;
    dir.write(QStringLiteral("velmora.ini"), "[config]\nrfid_max_delay=210\n");
    ChildProcess simulator(QStringLiteral(VELMORA_READER_SIM),
                           {"--ports", "8", "--random", "1", "--loop", "--seed", "20", "--gap-ms",
                            "600", "--interval-ms", "20", "--start-delay-ms", "0", "--devices",
                            dir.path("velmora.ini"), "--truth", dir.path("truth.tsv")},
                           dir.path(), QStringLiteral("simulator"));
    ASSERT_TRUE(simulator.start());
    ASSERT_TRUE(
        WaitUntil([&] { return dir.read(QStringLiteral("truth.tsv")).contains('\n'); }, 30000));

    // Only the program runs on the shifted clock; its durations keep the real monotonic one.
    const qint64 offset = OffsetToHourEnd();
    qputenv("LD_PRELOAD", FakeTimeLibrary);
    qputenv("FAKETIME", "+" + QByteArray::number(offset));
    qputenv("FAKETIME_DONT_FAKE_MONOTONIC", "1");
    // A program built with AddressSanitizer refuses a library preloaded before its runtime.
    const QByteArray asanOptions = qgetenv("ASAN_OPTIONS");
    qputenv("ASAN_OPTIONS",
            asanOptions + (asanOptions.isEmpty() ? "" : ":") + "verify_asan_link_order=0");
    ChildProcess program(QStringLiteral(VELMORA_DRIVE),
                         {"--settings", dir.path("velmora.ini"), "--connect"}, dir.path(),
                         QStringLiteral("drive"));
    struct Window
    {
        double up = 0, down = 0;
    };
    std::vector<Window> runs;
    const auto fakeNow = [&] { return QDateTime::currentDateTime().addSecs(offset); };
    const QDateTime hourEnd = [&] {
        const QDateTime f = fakeNow();
        return QDateTime(f.date(), QTime(f.time().hour(), 0)).addSecs(3600);
    }();
    for (int run = 0; run < 2; ++run) {
        ASSERT_TRUE(program.start());
        ASSERT_TRUE(
            WaitUntil([&] { return program.output().count("connected\n") == run + 1; }, 60000))
            << program.errors().constData();
        Window w;
        w.up = MonotonicMs();
        // The first run is killed in the first hour; the second runs on into the next.
        const qint64 leftMs = fakeNow().msecsTo(hourEnd);
        ASSERT_GT(leftMs, run == 0 ? 6000 : 0) << "run " << run << " came up after the hour";
        QThread::msleep(run == 0 ? 6000 : leftMs + 8000);
        w.down = MonotonicMs();
        runs.push_back(w);
        if (run == 0) {
            ASSERT_TRUE(program.kill());
        } else {
            ASSERT_TRUE(program.terminate());
            ASSERT_EQ(program.exitCode(), 0) << program.errors().constData();
        }
    }
    qunsetenv("LD_PRELOAD");
    if (asanOptions.isEmpty())
        qunsetenv("ASAN_OPTIONS");
    else
        qputenv("ASAN_OPTIONS", asanOptions);
    qunsetenv("FAKETIME");
    qunsetenv("FAKETIME_DONT_FAKE_MONOTONIC");
    ASSERT_TRUE(simulator.terminate());

    // The folder holds what the case is about: two hours, a set-aside file.
    const QStringList files = PassageFiles(dir.path());
    std::set<qint64> hours;
    int setAside = 0;
    std::vector<LoggedPassage> lines;
    for (const QString &name : files) {
        const auto parsed = velmora::report::ParseLogFileName(name);
        ASSERT_TRUE(parsed);
        hours.insert(parsed->hourMs);
        setAside += parsed->setAside ? 1 : 0;
        QString error;
        const auto fileLines = ReadPassageFile(dir.path(name), &error);
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
        lines.insert(lines.end(), fileLines.begin(), fileLines.end());
    }
    EXPECT_EQ(hours.size(), 2u) << files.join(' ').toStdString();
    EXPECT_GE(setAside, 1) << files.join(' ').toStdString();

    QProcess report;
    report.start(QStringLiteral(VELMORA_REPORT), {dir.path(), "--out", dir.path("report")});
    ASSERT_TRUE(report.waitForFinished(60000));
    ASSERT_EQ(report.exitCode(), 0) << report.readAllStandardError().constData();

    // Each passage once, and each line of the files either that passage or a noted duplicate.
    std::vector<CsvPassage> csv;
    for (const auto &row : Rows(dir.read(QStringLiteral("report/passages.csv")))) {
        if (row[0] == "time")
            continue;
        csv.push_back({QDateTime::fromString(QString::fromLatin1(row[0]), Qt::ISODateWithMs),
                       row[1].toInt(), row[2].toLongLong(), QString::fromLatin1(row[3]),
                       QString::fromLatin1(row[6]), row[7].toInt()});
    }
    using Key = std::tuple<qint64, int, qint64, QString>;
    std::map<Key, int> once;
    std::set<std::pair<QString, int>> places;
    for (const CsvPassage &p : csv) {
        ++once[{p.time.toMSecsSinceEpoch(), p.reader, p.durationMs, p.tag}];
        places.insert({p.file, p.line});
    }
    for (const auto &[key, count] : once)
        EXPECT_EQ(count, 1) << std::get<3>(key).toStdString();
    std::set<std::pair<QString, int>> duplicates;
    for (const auto &row : Rows(dir.read(QStringLiteral("report/quality.csv")))) {
        // Notes (the set-aside file, numbers starting again) and duplicates are expected.
        EXPECT_TRUE(row[0] == "severity" || row[0] == "note" || row[1] == "duplicate")
            << row.join(',').constData();
        if (row[1] == "duplicate")
            duplicates.insert({QString::fromLatin1(row[2]), row[3].toInt()});
    }
    std::map<QString, int> lineOfFile;
    for (const LoggedPassage &p : lines) {
        const int line = ++lineOfFile[p.file];
        EXPECT_TRUE(once.count({p.firstWall.toMSecsSinceEpoch(), p.slot, p.durationMs, p.tag}))
            << p.line.toStdString();
        EXPECT_NE(places.count({p.file, line}), duplicates.count({p.file, line}))
            << p.file.toStdString() << ":" << line;
    }

    // No passage missing: each one whole within a run and closed well before its end is there,
    // stamped with its first frame on the program's clock.
    QString error;
    int required = 0;
    for (const TruthPassage &t : ReadTruth(dir.path("truth.tsv"), &error)) {
        const bool inRun = std::any_of(runs.begin(), runs.end(), [&](const Window &w) {
            return t.sent > 0 && t.dropped == 0 && t.firstMono >= w.up
                && t.lastMono + DurableAfterMs <= w.down;
        });
        if (!inRun)
            continue;
        ++required;
        const QDateTime sent = t.firstWall.addSecs(offset);
        const auto found = std::count_if(csv.begin(), csv.end(), [&](const CsvPassage &p) {
            const qint64 late = sent.msecsTo(p.time);
            return p.reader == t.slot && p.tag == t.tag && late >= 0 && late <= LatenessBoundMs;
        });
        EXPECT_EQ(found, 1) << Describe(t).toStdString();
    }
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    EXPECT_GT(required, 0);
    std::printf("[ summary  ] %zu files (%d set aside) over 2 hours, %zu lines, %zu passages in "
                "passages.csv, %zu duplicates noted, %d required passages each found once\n",
                static_cast<size_t>(files.size()), setAside, lines.size(), csv.size(),
                duplicates.size(), required);
}

} // namespace
