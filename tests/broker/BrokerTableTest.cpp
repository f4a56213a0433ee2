// SPDX-License-Identifier: Apache-2.0
// The whole program against Debian's mosquitto: whatever happens to the broker or the program,
// a subscriber receives every passage of the hourly files, each under one id.
#include "TestBroker.h"
#include "broker/Outbox.h"
#include "e2e/ChildProcess.h"
#include "e2e/Passages.h"
#include "support/TempDir.h"
#include "support/WaitUntil.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QThread>
#include <gtest/gtest.h>
#include <map>
#include <memory>

using namespace velmora;
using namespace velmora::test;

namespace {

// Runs a broker, a subscriber, a reader simulator and the program as separate parties sharing one
// temporary directory, then compares what was recorded with what was received. Each case disturbs
// the run at its own point, stops the simulator so that no new passages arise, and waits until the
// outbox is empty. Only then are the hourly lines and the received messages matched, in both
// directions, by reader, tag, duration and instant. The settings file ties the parties together:
// the broker must exist before it is written, and the simulator must have added its devices before
// the program starts.
const QString Station = QStringLiteral("gate-1");
const QString Topic = QStringLiteral("test/gate-1/passages");

// What both sides say of a passage: reader, tag, duration and the instant of its first frame.
using PassageKey = std::tuple<int, QString, qint64, qint64>;

enum class BrokerTrouble {
    None,
    AbsentAtStart,
    StoppedHalfAMinute,
    ProgramKilledUnacknowledged,
    WrongPassword,
};

struct BrokerCase
{
    const char *name;
    BrokerTrouble trouble;
};

class BrokerTable : public ::testing::TestWithParam<BrokerCase>
{
protected:
    void writeSettings(const QString &password) const
    {
        // Rewritten keeps the devices section the simulator put there.
        QByteArray ini = dir.read(QStringLiteral("velmora.ini"));
        // Everything from this header to the end of the file is replaced, so only what stands
        // before it survives a rewrite.
        const qsizetype mqtt = ini.indexOf("[mqtt]");
        if (mqtt >= 0)
            ini.truncate(mqtt);
        if (ini.isEmpty())
            ini = "[config]\nrfid_max_delay=210\n";
        ini += "[mqtt]\nhost=127.0.0.1\nport=" + QByteArray::number(broker->port())
            + "\nuser=station\npassword=" + password.toUtf8() + "\nstation=" + Station.toUtf8()
            + "\nprefix=test\n";
        dir.write(QStringLiteral("velmora.ini"), ini);
    }

    void startSimulator()
    {
        simulator = std::make_unique<ChildProcess>(
            QStringLiteral(VELMORA_READER_SIM),
            QStringList {"--ports", "4", "--random", "8", "--loop", "--seed", "22", "--gap-ms",
                         "300", "--interval-ms", "20", "--start-delay-ms", "0", "--devices",
                         dir.path("velmora.ini"), "--truth", dir.path("truth.tsv")},
            dir.path(), QStringLiteral("simulator"));
        ASSERT_TRUE(simulator->start());
        // The program gets this same file as its settings, so it must not start before the devices
        // are in it.
        ASSERT_TRUE(WaitUntil([&] { return dir.read("velmora.ini").contains("[devices]"); }, 30000))
            << simulator->errors().constData();
    }

    // The caller starts the process. Restarts after a kill or a wrong password pass false, so the
    // outbox has to drain there without the connect switch.
    std::unique_ptr<ChildProcess> newProgram(bool connect)
    {
        QStringList args {"--settings", dir.path("velmora.ini")};
        if (connect)
            args << "--connect";
        return std::make_unique<ChildProcess>(QStringLiteral(VELMORA_DRIVE), args, dir.path(),
                                              QStringLiteral("drive"));
    }

    [[nodiscard]] bool outboxEmpty() const
    {
        try {
            return Outbox::ReadPending(dir.path(Outbox::FileName)).empty();
        } catch (...) {
            // A file that cannot be read just now counts as not empty, so a polling caller tries
            // again instead of ending the test with an exception.
            return false;
        }
    }

    // Safe to call for a final count only after the program has ended, since it may still add
    // lines before. A read error is reported with EXPECT because ASSERT cannot be used in a
    // function that returns a value.
    [[nodiscard]] std::vector<LoggedPassage> hourlyLines() const
    {
        std::vector<LoggedPassage> all;
        for (const QString &file : PassageFiles(dir.path())) {
            QString error;
            for (LoggedPassage &p : ReadPassageFile(file, &error))
                all.push_back(std::move(p));
            EXPECT_TRUE(error.isEmpty()) << qPrintable(error);
        }
        return all;
    }

    // Declared first and so destroyed last: the directory outlives the processes that work in it.
    TempDir dir;
    std::unique_ptr<TestBroker> broker;
    std::unique_ptr<TestSubscriber> subscriber;
    std::unique_ptr<ChildProcess> simulator;
};

TEST_P(BrokerTable, EveryPassageOfTheHourlyFilesReachesTheSubscriberOnceById)
{
    const BrokerTrouble trouble = GetParam().trouble;
    broker = std::make_unique<TestBroker>(dir.path("broker"));
    ASSERT_TRUE(broker->start()) << broker->log().constData();
    // The subscriber's session outlives the broker's restarts: it misses nothing published
    // before it is back.
    subscriber = std::make_unique<TestSubscriber>(dir.path(), broker->port(), Topic);
    // Started while the broker is up, even for the case that runs without one at first, because
    // the session must exist before any outage and before the first passage.
    ASSERT_TRUE(subscriber->start()) << subscriber->errors().constData();

    writeSettings(trouble == BrokerTrouble::WrongPassword ? QStringLiteral("wrong")
                                                          : TestBroker::Password);
    startSimulator();
    if (trouble == BrokerTrouble::AbsentAtStart) {
        ASSERT_TRUE(broker->stop());
    }

    auto program = newProgram(true);
    ASSERT_TRUE(program->start());
    // This must also appear with the broker stopped or the password wrong, so it says nothing
    // about the broker connection.
    ASSERT_TRUE(WaitUntil([&] { return program->output().contains("connected"); }, 30000));
    QThread::msleep(3000);

    switch (trouble) {
    case BrokerTrouble::AbsentAtStart:
        ASSERT_TRUE(broker->start()) << broker->log().constData();
        break;
    case BrokerTrouble::StoppedHalfAMinute:
        ASSERT_TRUE(broker->stop());
        // The simulator keeps running meanwhile, so passages pile up in the outbox during the
        // outage.
        QThread::msleep(30000);
        ASSERT_TRUE(broker->start()) << broker->log().constData();
        break;
    case BrokerTrouble::ProgramKilledUnacknowledged:
        // The broker stays down until the program has been killed below; whatever is recorded from
        // here on cannot be acknowledged.
        ASSERT_TRUE(broker->stop());
        break;
    default:
        break;
    }
    QThread::msleep(3000);
    ASSERT_TRUE(simulator->terminate());
    QThread::msleep(1000); // the last presences close

    if (trouble == BrokerTrouble::ProgramKilledUnacknowledged) {
        ASSERT_FALSE(outboxEmpty()) << "the broker was down: passages must wait in the outbox";
        // The kill comes before the broker's return. In the other order the running program could
        // empty the outbox itself, and nothing would be left for the new one to recover.
        ASSERT_TRUE(program->kill());
        ASSERT_TRUE(broker->start()) << broker->log().constData();
        program = newProgram(false);
        ASSERT_TRUE(program->start());
    } else if (trouble == BrokerTrouble::WrongPassword) {
        // Recording goes on as if there were no broker; nothing is sent.
        QThread::msleep(1000);
        ASSERT_TRUE(program->terminate());
        EXPECT_FALSE(hourlyLines().empty());
        EXPECT_TRUE(subscriber->messages().isEmpty());
        // Every recorded passage must still be waiting, none dropped because of the refused login.
        EXPECT_EQ(Outbox::ReadPending(dir.path(Outbox::FileName)).size(), hourlyLines().size());
        writeSettings(TestBroker::Password);
        program = newProgram(false);
        ASSERT_TRUE(program->start());
    }

    ASSERT_TRUE(WaitUntil([&] { return outboxEmpty(); }, 60000))
        << "outbox not drained; broker log:\n"
        << broker->log().constData();
    // Ended in the orderly way, not killed, because the offline status checked at the end depends
    // on it.
    ASSERT_TRUE(program->terminate());

    const std::vector<LoggedPassage> lines = hourlyLines();
    // With no lines at all, the comparisons below would pass without proving anything.
    ASSERT_GE(lines.size(), 8u) << "too few passages to tell anything";
    std::map<PassageKey, int> lineCount;
    for (const LoggedPassage &p : lines)
        ++lineCount[{p.slot, p.tag, p.durationMs, p.firstWall.toMSecsSinceEpoch()}];

    // Acknowledged by the broker means on its way to the subscriber; it may lag a little.
    QList<QByteArray> messages;
    // The result is ignored on purpose: after ten seconds the checks below run on what did arrive
    // and name the passages that are missing. The set holds whole messages, so identical
    // redeliveries count once: 13 messages with one exact copy make 12.
    WaitUntil(
        [&] {
            messages = subscriber->messages();
            QSet<QByteArray> ids;
            for (const QByteArray &m : messages)
                ids.insert(m);
            return ids.size() >= qsizetype(lines.size());
        },
        10000);

    std::map<PassageKey, QSet<QString>> idsOfKey;
    QHash<QString, int> keysOfId;
    int repeats = 0;
    QSet<QString> seen;
    for (const QByteArray &m : messages) {
        const QJsonObject o = QJsonDocument::fromJson(m).object();
        const QDateTime time = QDateTime::fromString(o.value("time").toString(), Qt::ISODateWithMs);
        ASSERT_TRUE(time.isValid()) << m.constData();
        EXPECT_EQ(o.value("station").toString(), Station);
        const PassageKey key {o.value("reader").toInt(), o.value("tag").toString(),
                              o.value("duration_ms").toInteger(), time.toMSecsSinceEpoch()};
        const QString id = o.value("id").toString();
        // Checked before the repeat test, so a redelivered message must match an hourly line too.
        EXPECT_TRUE(lineCount.count(key)) << "a message of no hourly line: " << m.constData();
        // A second delivery under a known id is allowed, since a consumer can drop it by id; it is
        // only counted.
        if (seen.contains(id)) {
            ++repeats;
            continue;
        }
        seen.insert(id);
        idsOfKey[key].insert(id);
        ++keysOfId[id];
    }
    for (const auto &[key, count] : lineCount) {
        EXPECT_EQ(count, 1) << "a passage twice in the hourly files: "
                            << qPrintable(std::get<1>(key));
        // Size 0 means the passage was lost, 2 that it was sent under two ids, which a consumer
        // would store twice.
        EXPECT_EQ(idsOfKey[key].size(), 1)
            << "reader " << std::get<0>(key) << " tag " << qPrintable(std::get<1>(key)) << " at "
            << std::get<3>(key) << " arrived under " << idsOfKey[key].size() << " ids";
    }
    // Catches ids beyond the recorded passages, and ids shared between them: two passages under
    // one id give 1 against 2.
    EXPECT_EQ(seen.size(), qsizetype(lineCount.size()));
    std::printf("[ broker   ] %zu passages in the hourly files, %lld messages, %d repeats by id\n",
                lines.size(), static_cast<long long>(messages.size()), repeats);

    // The program said goodbye: the retained status tells a consumer the station is offline.
    const QJsonObject status
        = QJsonDocument::fromJson(
              RetainedMessage(dir.path(), broker->port(), QStringLiteral("test/gate-1/status"), 5))
              .object();
    EXPECT_EQ(status.value("station").toString(), Station);
    // Compared as a JSON value because toBool() would also give false for a missing field.
    EXPECT_EQ(status.value("online"), QJsonValue(false));
}

// The case names become part of the test names, so they must be unique and hold only letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Broker, BrokerTable,
    ::testing::Values(BrokerCase {"NormalRun", BrokerTrouble::None},
                      BrokerCase {"BrokerAbsentAtStart", BrokerTrouble::AbsentAtStart},
                      BrokerCase {"BrokerStoppedHalfAMinute", BrokerTrouble::StoppedHalfAMinute},
                      BrokerCase {"ProgramKilledWithUnacknowledgedPassages",
                                  BrokerTrouble::ProgramKilledUnacknowledged},
                      BrokerCase {"WrongPassword", BrokerTrouble::WrongPassword}),
    [](const ::testing::TestParamInfo<BrokerCase> &info) { return std::string(info.param.name); });

} // namespace
