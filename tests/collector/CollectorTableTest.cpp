// SPDX-License-Identifier: Apache-2.0
// Stations and the collector against Debian's mosquitto: whatever happens to the broker, the
// collector or a station, the collector's folders end up holding every passage of every station
// exactly once, in the file of its own hour, and every station has forgotten its passages only
// because the collector's mark covered them.
#include "TestBroker.h"
#include "broker/PassageMessage.h"
#include "collector/Collector.h"
#include "e2e/ChildProcess.h"
#include "support/TempDir.h"
#include "support/WaitUntil.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <gtest/gtest.h>
#include <map>
#include <memory>

using namespace velmora;
using namespace velmora::test;

namespace {

// Runs a real broker, three station processes and a collector for each row of a table, causes the
// row's trouble about 1.5 s after the stations start, and then compares files. The fixture's SetUp
// starts the broker but only builds the other processes, because the order in which they start is
// part of what a row tests. The two sides are compared through text: the lines.txt a station
// writes in its own folder, and the hourly files under "collected". Those are read after the
// stations have ended by themselves and the collector has been terminated. A separate test at the
// end checks how the collector ends on a wrong password.
constexpr int Stations = 3;
// Handed to each station as its RESEND_AFTER_S argument. It has to stay well below the 90 s a
// station gets to finish, or the rows that depend on resending run out of time.
constexpr int ResendAfterS = 3;

enum class Trouble {
    None,
    CollectorStartedAfterStations,
    CollectorAwayBeyondTheQueue,
    BrokerRestartedWithoutItsStore,
    CollectorKilledWhileWriting,
    StationKilled,
    PassagesDeliveredTwice,
};

struct TableCase
{
    const char *name;
    Trouble trouble;
    // At 10 ms between passages, 200 take at least 2 s and 300 at least 3 s, so trouble caused
    // after 1.5 s meets stations that are still giving passages. A much smaller number would let
    // them finish first.
    int passages; // per station
    // Ends the broker's configuration, so a line here overrides an earlier one. Each line needs
    // its own "\n".
    QByteArray brokerLines;
};

// The lines of one station's file, or of all hourly files of a station's folder, CR LF each.
std::map<QByteArray, int> CountLines(const QString &folder, const QString &only = QString())
{
    std::map<QByteArray, int> count;
    const QDir dir(folder);
    for (const QString &name : dir.entryList(QDir::Files)) {
        // With `only` set, just that file counts. Otherwise a name must end in "0000.txt", as
        // 20261217_140000.txt does, and other files in the folder are passed over.
        if (!only.isEmpty() ? name != only : !name.endsWith(QStringLiteral("0000.txt")))
            continue;
        QFile f(dir.filePath(name));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QByteArray bytes = f.readAll();
        EXPECT_TRUE(bytes.isEmpty() || bytes.endsWith("\r\n")) << qPrintable(f.fileName());
        // Splitting at '\n' leaves '\r' on each line and an empty piece after the last one, which
        // is skipped.
        for (const QByteArray &line : bytes.split('\n')) {
            if (line.isEmpty())
                continue;
            EXPECT_TRUE(line.endsWith('\r')) << line.constData();
            // The passage's own hour names the file it is in.
            const QList<QByteArray> f = line.split('\t');
            // A passage of 2026.12.17 at 14:00:01.000 gives "20261217_14", which must be the first
            // 11 characters of the file's name. The station's own lines.txt has no hour in its
            // name, so the check is left out there.
            if (only.isEmpty() && f.size() > 2) {
                EXPECT_EQ(name.left(11).toUtf8(),
                          QByteArray(f[1]).replace(".", "") + '_' + f[2].left(2));
            }
            // Keys lose their '\r', so lines of both sides compare equal. A line stored twice
            // shows as a count of 2.
            ++count[line.chopped(1)];
        }
    }
    return count;
}

class CollectorTable : public ::testing::TestWithParam<TableCase>
{
protected:
    void SetUp() override
    {
        // The broker has to be up before the others are built, since its port goes into their
        // arguments. A restart within a test therefore uses this same object and port.
        broker = std::make_unique<TestBroker>(dir.path("broker"), QByteArray(),
                                              GetParam().brokerLines);
        ASSERT_TRUE(broker->start()) << broker->log().constData();
        dir.write("password", TestBroker::Password.toUtf8() + "\n");
        collector = std::make_unique<ChildProcess>(
            QStringLiteral(VELMORA_COLLECTOR),
            QStringList {"--host", "127.0.0.1", "--port", QString::number(broker->port()), "--out",
                         dir.path("collected"), "--prefix", "test", "--user",
                         TestBroker::ReaderUser, "--password-file", dir.path("password")},
            dir.path(), QStringLiteral("collector"));
        for (int s = 1; s <= Stations; ++s)
            stations.push_back(newStation(s));
    }

    std::unique_ptr<ChildProcess> newStation(int s) const
    {
        // The station's name is also its working folder. A second process made for the same number
        // finds the lines.txt of the first and carries on from it.
        const QString name = QStringLiteral("gate-%1").arg(s);
        QDir().mkpath(dir.path(name));
        return std::make_unique<ChildProcess>(QStringLiteral(VELMORA_TEST_STATION),
                                              QStringList {QString::number(broker->port()), name,
                                                           QString::number(GetParam().passages),
                                                           "10", QString::number(ResendAfterS)},
                                              dir.path(name), QStringLiteral("station"));
    }

    bool startCollector()
    {
        // Text from an earlier run may still be in errors(), where a plain search would find the
        // old connection at once. A restart after one connection waits for the count to go from 1
        // to 2.
        const qsizetype before = collector->errors().count("connected to");
        return collector->start()
            && WaitUntil([&] { return collector->errors().count("connected to") > before; }, 15000);
    }

    // Sends every `every`-th passage a station has given again, as the station sent it (its seq
    // is its number: nothing else numbers passages there), through the broker.
    void republish(const QString &station, int every) const
    {
        QByteArray messages;
        const std::map<QByteArray, int> given = CountLines(dir.path(station), "lines.txt");
        for (const auto &[bytes, count] : given) {
            const QString line = QString::fromUtf8(bytes);
            const quint64 number = line.section(QLatin1Char('\t'), 0, 0).toULongLong();
            // With `every` 7, passages 7, 14, 21 and so on go out again. The last argument is the
            // first waiting number: 1 claims nothing as settled, so a copy cannot move the
            // collector's mark past a gap.
            if (number % quint64(every) == 0)
                messages += NumberedMessage(*PassageJson(station, line), number, 1) + '\n';
        }
        QProcess pub;
        // With -l, each line of standard input becomes one message, hence the '\n' after each.
        // Closing the channel ends the input and lets the program finish.
        pub.start(QStringLiteral(VELMORA_MOSQUITTO_PUB),
                  {"-h", "127.0.0.1", "-p", QString::number(broker->port()), "-u",
                   TestBroker::StationUser, "-P", TestBroker::Password, "-q", "1", "-t",
                   "test/" + station + "/passages", "-l"});
        pub.write(messages);
        pub.closeWriteChannel();
        EXPECT_TRUE(pub.waitForFinished(30000) && pub.exitCode() == 0)
            << pub.readAllStandardError().constData();
    }

    bool allGiven() const
    {
        // A station prints "given" after handing its last passage to the publisher. That says
        // nothing yet about the passages being stored.
        for (const auto &s : stations) {
            if (!s->output().contains("given"))
                return false;
        }
        return true;
    }

    // Each line the station gave is in the collector's folder once, and nothing else is.
    void expectStoredOnce(const QString &name) const
    {
        SCOPED_TRACE(qPrintable(name));
        const std::map<QByteArray, int> given = CountLines(dir.path(name), "lines.txt");
        const std::map<QByteArray, int> stored = CountLines(dir.path("collected/" + name));
        // Without this, an empty lines.txt would pass: the loop would have nothing to check.
        ASSERT_EQ(int(given.size()), GetParam().passages);
        for (const auto &[line, count] : given) {
            const auto it = stored.find(line);
            EXPECT_EQ(it == stored.end() ? 0 : it->second, 1) << line.constData();
        }
        // Every given line was looked up above, so equal sizes leave no room for a stored line
        // that was not given.
        EXPECT_EQ(stored.size(), given.size()) << "lines the station never gave";
    }

    // Declared first and so destroyed last, after the processes that work in its folders.
    TempDir dir;
    std::unique_ptr<TestBroker> broker;
    std::unique_ptr<ChildProcess> collector;
    std::vector<std::unique_ptr<ChildProcess>> stations;
};

TEST_P(CollectorTable, EveryPassageOfEveryStationIsStoredExactlyOnce)
{
    const Trouble trouble = GetParam().trouble;
    if (trouble == Trouble::CollectorAwayBeyondTheQueue) {
        // Its session is on the broker, which queues at most 100 messages for it.
        ASSERT_TRUE(startCollector()) << collector->errors().constData();
        // The session stays behind while three stations give 300 passages each. That is 900
        // messages against a queue of 100, so the rest can only arrive by being sent again.
        ASSERT_TRUE(collector->terminate());
    }
    const bool collectorFirst = trouble != Trouble::CollectorStartedAfterStations
        && trouble != Trouble::CollectorAwayBeyondTheQueue;
    if (collectorFirst) {
        ASSERT_TRUE(startCollector()) << collector->errors().constData();
    }
    for (auto &s : stations)
        ASSERT_TRUE(s->start());
    QThread::msleep(1500); // a good part of the passages is given

    switch (trouble) {
    case Trouble::CollectorStartedAfterStations:
    case Trouble::CollectorAwayBeyondTheQueue:
        // Waiting for every passage to be given makes sure the collector was away for the whole
        // run, not just for its beginning.
        ASSERT_TRUE(WaitUntil([&] { return allGiven(); }, 60000));
        ASSERT_TRUE(startCollector()) << collector->errors().constData();
        break;
    case Trouble::BrokerRestartedWithoutItsStore:
        // With "persistence false" the restarted broker knows neither the collector's session nor
        // the messages queued for it.
        ASSERT_TRUE(broker->stop());
        QThread::msleep(1000);
        ASSERT_TRUE(broker->start()) << broker->log().constData();
        break;
    case Trouble::CollectorKilledWhileWriting:
        // A kill gives the collector no chance to finish a write, so the next start has only what
        // reached the disk.
        ASSERT_TRUE(collector->kill());
        QThread::msleep(500);
        ASSERT_TRUE(startCollector()) << collector->errors().constData();
        break;
    case Trouble::PassagesDeliveredTwice:
        for (int s = 1; s <= Stations; ++s)
            republish(QStringLiteral("gate-%1").arg(s), 7);
        break;
    case Trouble::StationKilled:
        ASSERT_TRUE(stations[0]->kill());
        // The new process reads lines.txt, hands those passages over again and continues after
        // them: with 120 lines there, it goes on at 121. The exit status checked below is this
        // process's.
        stations[0] = newStation(1);
        ASSERT_TRUE(stations[0]->start());
        break;
    default:
        break;
    }

    // A station ends once the collector's mark covers all its passages.
    for (auto &s : stations)
        EXPECT_TRUE(s->waitForFinished(90000) && s->exitCode() == 0)
            << s->errors().constData() << "\ncollector:\n"
            << collector->errors().constData();
    // The collector must have ended before its folders are read, or a file could still be growing.
    ASSERT_TRUE(collector->terminate());
    EXPECT_EQ(collector->exitCode(), 0) << collector->errors().constData();

    for (int s = 1; s <= Stations; ++s)
        expectStoredOnce(QStringLiteral("gate-%1").arg(s));
    std::printf("[ collector] %d stations x %d passages stored once each\n", Stations,
                GetParam().passages);
}

// The row's name becomes part of the test's name, so it must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Collector, CollectorTable,
    ::testing::Values(
        TableCase {"NormalRun", Trouble::None, 200, {}},
        TableCase {
            "CollectorStartedAfterTheStations", Trouble::CollectorStartedAfterStations, 200, {}},
        TableCase {"CollectorAwayForMoreThanTheBrokerQueues", Trouble::CollectorAwayBeyondTheQueue,
                   300, "max_queued_messages 100\n"},
        TableCase {"BrokerRestartedWithoutPersistence", Trouble::BrokerRestartedWithoutItsStore,
                   300, "persistence false\n"},
        TableCase {"CollectorKilledWhileWritingAndStartedAgain",
                   Trouble::CollectorKilledWhileWriting,
                   300,
                   {}},
        TableCase {"StationKilledAndStartedAgain", Trouble::StationKilled, 300, {}},
        TableCase {"PassagesDeliveredTwice", Trouble::PassagesDeliveredTwice, 200, {}}),
    [](const ::testing::TestParamInfo<TableCase> &info) { return std::string(info.param.name); });

// A broker that refuses the collector's password: a clear message and its own exit status, at
// once, not a retry loop that hides it.
TEST(CollectorAgainstBroker, AWrongPasswordEndsItWithAClearMessage)
{
    TempDir dir;
    TestBroker broker(dir.path("broker"));
    ASSERT_TRUE(broker.start()) << broker.log().constData();
    // The user is one the broker knows, so the password alone causes the refusal.
    dir.write("password", "not-the-password\n");
    ChildProcess collector(QStringLiteral(VELMORA_COLLECTOR),
                           {"--host", "127.0.0.1", "--port", QString::number(broker.port()),
                            "--out", dir.path("collected"), "--user", TestBroker::ReaderUser,
                            "--password-file", dir.path("password")},
                           dir.path(), QStringLiteral("collector"));
    ASSERT_TRUE(collector.start());
    ASSERT_TRUE(collector.waitForFinished(15000));
    EXPECT_EQ(collector.exitCode(), Collector::Refused);
    const QString said = QString::fromUtf8(collector.errors());
    EXPECT_TRUE(said.contains(QStringLiteral("refused the connection"))) << qPrintable(said);
    // Cut short to match both "authorised" and "authorized".
    EXPECT_TRUE(said.contains(QStringLiteral("not authori"), Qt::CaseInsensitive))
        << qPrintable(said);
    // The password from the file must not show up in the output.
    EXPECT_FALSE(said.contains(QStringLiteral("not-the-password")));
}

} // namespace
