// SPDX-License-Identifier: Apache-2.0
// The collector under load, against Debian's mosquitto on a loopback port. Prints figures; nothing
// here passes or fails.
//
// 1. Many stations (in this process: the real publisher each, with keep_until_stored) publish at
//    a steady pace for a while; then every passage must be in the collector's folders once. The
//    collector's and the broker's CPU over the load, and the collector's syncs.
// 2. A backlog waits at the broker for the collector's session; the time the collector takes,
//    from its start, until every passage of it is in its folder.
//
// bench_collector [STATIONS RATE SECONDS BACKLOG]   (default 50 20 60 100000)
#include "TestBroker.h"
#include "broker/MqttPublisher.h"
#include "broker/PassageMessage.h"
#include "broker/StationStatus.h"
#include "e2e/ChildProcess.h"
#include "support/WaitUntil.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QThread>
#include <cstdio>
#include <map>
#include <memory>
#include <unistd.h>

using namespace velmora;
using namespace velmora::test;

namespace {

// utime + stime of a process, in seconds.
double CpuSeconds(qint64 pid)
{
    // The CPU time is read from /proc, so the process must still exist. Once it has ended and been
    // reaped the file cannot be opened and the result is 0.
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray stat = f.readAll();
    // The second field is the program's name in parentheses and may itself hold spaces or
    // parentheses, so splitting starts after the last ')' and the blank behind it. That makes the
    // state index 0, utime index 11 and stime index 12.
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    // Both fields count clock ticks: 250 + 50 ticks at 100 a second give 3.0 s. A missing field
    // counts as 0.
    return double(fields.value(11).toLongLong() + fields.value(12).toLongLong())
        / double(::sysconf(_SC_CLK_TCK));
}

// The number alone keeps a station's lines distinct, since the other columns repeat. Number 1234
// gives slot 3 (1234 % 8 + 1), duration 245 (211 + 34) and tag 0001-0000000234. Callers
// dereference what PassageJson makes of this line without testing it, so the format must stay one
// it accepts.
QString NewLine(qint64 number)
{
    const QDateTime now = QDateTime::currentDateTime();
    return QStringLiteral("%1\t%2\t%3\t%4\t%5\t0001-%6")
        .arg(number)
        .arg(now.toString(QStringLiteral("yyyy.MM.dd")),
             now.toString(QStringLiteral("HH:mm:ss.zzz")))
        .arg(number % 8 + 1)
        .arg(211 + number % 300)
        .arg(number % 1000, 10, 10, QLatin1Char('0'));
}

std::unique_ptr<MqttPublisher> Station(const QString &dir, int port, const QString &name,
                                       bool keepUntilStored)
{
    BrokerSettings b;
    b.host = QStringLiteral("127.0.0.1");
    b.port = port;
    b.station = name;
    b.user = TestBroker::StationUser;
    b.password = TestBroker::Password;
    b.keepUntilStored = keepUntilStored;
    // A folder for each station keeps the publishers of this one process from sharing an outbox
    // file, and it has to exist before the publisher is started.
    QDir().mkpath(dir + QLatin1Char('/') + name);
    auto p = std::make_unique<MqttPublisher>(MqttPublisher::Config {
        b, dir + QLatin1Char('/') + name + QStringLiteral("/velmora-outbox.txt"),
        OfflineStatus(name)});
    p->start({});
    return p;
}

// Every line of every hourly file under the collector's folder, by station, with its count.
std::map<QString, std::map<QByteArray, int>> Collected(const QString &folder)
{
    std::map<QString, std::map<QByteArray, int>> all;
    for (const QString &station : QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QDir dir(folder + QLatin1Char('/') + station);
        for (const QString &file : dir.entryList({QStringLiteral("*0000.txt")}, QDir::Files)) {
            QFile f(dir.filePath(file));
            // A file that cannot be opened is skipped, so its lines show up as lost in Count.
            if (!f.open(QIODevice::ReadOnly))
                continue;
            // Lines end in CR LF: splitting at LF leaves a CR that is cut off to match the lines
            // as given, and the empty piece after the last LF is passed over.
            for (const QByteArray &line : f.readAll().split('\n'))
                if (!line.isEmpty())
                    ++all[station][line.chopped(1)];
        }
    }
    return all;
}

qint64 LineCount(const QString &folder)
{
    // Adds up different lines, not copies, so a passage stored twice cannot end BacklogRun's wait
    // early. Each call reads all the files again.
    qint64 n = 0;
    for (const auto &[station, lines] : Collected(folder))
        n += qint64(lines.size());
    return n;
}

// Only prepares the process; the caller starts it. BacklogRun starts the same object twice and so
// gets the same arguments and output folder both times.
std::unique_ptr<ChildProcess> Collector(const QString &dir, int port)
{
    QFile pw(dir + QStringLiteral("/password"));
    if (pw.open(QIODevice::WriteOnly))
        pw.write(TestBroker::Password.toUtf8());
    pw.close();
    return std::make_unique<ChildProcess>(
        QStringLiteral(VELMORA_COLLECTOR),
        QStringList {"--host", "127.0.0.1", "--port", QString::number(port), "--out",
                     dir + "/collected", "--user", TestBroker::ReaderUser, "--password-file",
                     dir + "/password"},
        dir, QStringLiteral("collector"));
}

bool StartConnected(ChildProcess &collector)
{
    // Counted before the start, so a connection message already in the error output is not taken
    // for this one.
    const qsizetype before = collector.errors().count("connected to");
    return collector.start()
        && WaitUntil([&] { return collector.errors().count("connected to") > before; }, 15000);
}

// Counts from the side of the lines given: one found three times adds 1 to total and 2 to
// duplicated. A stored line that was never given is not noticed.
struct Tally
{
    qint64 total = 0;
    qint64 lost = 0;
    qint64 duplicated = 0;
};

// Each line given to station st-N against the collector's folder st-N.
Tally Count(const std::vector<QStringList> &given,
            const std::map<QString, std::map<QByteArray, int>> &collected)
{
    Tally t;
    for (size_t s = 0; s < given.size(); ++s) {
        // A station without a folder leaves n at 0 below, so all its lines count as lost.
        const auto it = collected.find(QStringLiteral("st-%1").arg(s));
        for (const QString &line : given[s]) {
            ++t.total;
            int n = 0;
            if (it != collected.end() && it->second.count(line.toUtf8()))
                n = it->second.at(line.toUtf8());
            t.lost += n == 0;
            t.duplicated += n > 1 ? n - 1 : 0;
        }
    }
    return t;
}

void LoadRun(int stations, int rate, int seconds)
{
    // Declared first and so destroyed last, after the publishers, the collector and the broker
    // that use the folder.
    QTemporaryDir tmp;
    const QString dir = tmp.path();
    TestBroker broker(dir + "/broker");
    if (!broker.start())
        return (void)std::printf("the broker did not start\n");
    auto collector = Collector(dir, broker.port());
    if (!StartConnected(*collector))
        return (void)std::printf("the collector did not connect\n");
    std::vector<std::unique_ptr<MqttPublisher>> publishers;
    std::vector<QStringList> given(static_cast<size_t>(stations));
    for (int s = 0; s < stations; ++s)
        publishers.push_back(Station(dir, broker.port(), QStringLiteral("st-%1").arg(s), true));
    QThread::msleep(2000); // connected

    // Starting values, taken once the connections are made, so that start-up is not charged to the
    // load.
    const double collector0 = CpuSeconds(collector->pid());
    const double broker0 = CpuSeconds(broker.pid());
    QElapsedTimer clock;
    clock.start();
    // Whole milliseconds: 20 a second gives 50 ms. The rate must be 1 to 1000 for a tick of at
    // least 1 ms.
    const qint64 tickMs = 1000 / rate;
    // With the defaults 20 * 60 = 1200 ticks, each adding one passage for each of 50 stations:
    // 60000 in all.
    for (qint64 tick = 0; tick < qint64(rate) * seconds; ++tick) {
        for (int s = 0; s < stations; ++s) {
            const QString name = QStringLiteral("st-%1").arg(s);
            const QString line = NewLine(tick + 1);
            given[size_t(s)] << line;
            publishers[size_t(s)]->add({PassageId(name, line), *PassageJson(name, line), 0});
        }
        // Measured from the start of the load, not from the previous tick, so a late tick is made
        // up for. Tick 9 at 50 ms ends at 500 ms: at 480 ms it sleeps 20, at 530 ms not at all.
        const qint64 wait = (tick + 1) * tickMs - clock.elapsed();
        if (wait > 0)
            QThread::msleep(wait);
    }
    const double loadS = double(clock.elapsed()) / 1000;
    // Read before the wait for the outboxes, so the CPU figures cover the same span as loadS.
    const double collectorCpu = CpuSeconds(collector->pid()) - collector0;
    const double brokerCpu = CpuSeconds(broker.pid()) - broker0;
    // Running out of time does not end the run: the figures are still printed, marked NOT DRAINED.
    const bool drained = WaitUntil(
        [&] {
            for (const auto &p : publishers)
                if (p->state().pending > 0)
                    return false;
            return true;
        },
        300000);
    const double drainS = double(clock.elapsed()) / 1000 - loadS;
    publishers.clear();
    // Stopped before its folder is counted, so the files no longer change. The broker has to stay
    // up, as it holds the retained status read next.
    collector->terminate();
    const QJsonObject status
        = QJsonDocument::fromJson(
              RetainedMessage(dir, broker.port(), "velmora/collectors/velmora-collector/status", 5))
              .object();

    const Tally t = Count(given, Collected(dir + "/collected"));
    // Stays 0 when no status could be read, which the division in the last figure guards against.
    const qint64 syncs = status.value("syncs").toInteger();
    std::printf("load: %d stations x %d passages/s for %.1f s: %lld passages, %lld lost, %lld "
                "duplicated; every station's outbox empty %.1f s after the load%s\n",
                stations, rate, loadS, static_cast<long long>(t.total),
                static_cast<long long>(t.lost), static_cast<long long>(t.duplicated), drainS,
                drained ? "" : " (NOT DRAINED)");
    std::printf("load: collector %.1f %% of a core, broker %.1f %% of a core over the load; %lld "
                "syncs, %.0f passages a sync\n",
                100 * collectorCpu / loadS, 100 * brokerCpu / loadS, static_cast<long long>(syncs),
                syncs > 0 ? double(t.total) / double(syncs) : 0.0);
}

void BacklogRun(int backlog)
{
    QTemporaryDir tmp;
    const QString dir = tmp.path();
    TestBroker broker(dir + "/broker");
    if (!broker.start())
        return (void)std::printf("the broker did not start\n");
    auto collector = Collector(dir, broker.port());
    // Its session is on the broker, which queues for it while it is away.
    if (!StartConnected(*collector) || !collector->terminate())
        return (void)std::printf("the collector did not connect\n");
    {
        // keepUntilStored is off because the collector is away: the outbox has to empty on the
        // broker's word alone. The enclosing block ends the station before the clock starts.
        auto station = Station(dir, broker.port(), QStringLiteral("st-0"), false);
        for (int n = 1; n <= backlog; ++n) {
            const QString line = NewLine(n);
            station->add({PassageId("st-0", line), *PassageJson("st-0", line), 0});
        }
        if (!WaitUntil([&] { return station->state().pending == 0; }, 600000))
            return (void)std::printf("the backlog did not reach the broker\n");
    }
    // Started before the process, so the time includes its launch and its connection.
    QElapsedTimer clock;
    clock.start();
    if (!collector->start())
        return (void)std::printf("the collector did not start\n");
    const bool all = WaitUntil([&] { return LineCount(dir + "/collected") >= backlog; }, 300000);
    const double storedS = double(clock.elapsed()) / 1000;
    // A newly started process needs no starting value to subtract, but it must be read before
    // terminate().
    const double cpu = CpuSeconds(collector->pid());
    collector->terminate();
    std::printf("backlog: %d passages waiting at the broker %s %.1f s after the collector's start "
                "(collector CPU %.1f s)\n",
                backlog, all ? "all stored" : "NOT all stored", storedS, cpu);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Arguments go by position, so giving BACKLOG means giving the three before it.
    const int stations = argc > 1 ? std::atoi(argv[1]) : 50;
    const int rate = argc > 2 ? std::atoi(argv[2]) : 20;
    const int seconds = argc > 3 ? std::atoi(argv[3]) : 60;
    const int backlog = argc > 4 ? std::atoi(argv[4]) : 100000;
    // Each run has its own broker and temporary folder, so nothing carries over to the second.
    LoadRun(stations, rate, seconds);
    BacklogRun(backlog);
    return 0;
}
