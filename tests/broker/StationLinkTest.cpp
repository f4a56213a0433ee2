// SPDX-License-Identifier: Apache-2.0
#include "ui/StationLink.h"
#include "storage/FileSizeLimit.h"
#include "support/FakeClock.h"
#include "support/RecordingDisplay.h"
#include "support/TempDir.h"
#include "support/WaitUntil.h"

#include <QDir>
#include <gtest/gtest.h>

using namespace velmora;
using namespace velmora::test;

namespace {

struct RecordingSink final : PassageSink
{
    void passageRecorded(const QString &line) noexcept override { lines << line; }
    QStringList lines;
};

class StationLinkTest : public ::testing::Test
{
protected:
    StationLinkTest() { state.counterFrequency = clock.frequency(); }

    TempDir dir;
    FakeClock clock;
    AppState state;
    RecordingDisplay display;
    RecordingSink journal;
    StationLink link {state, clock, display, journal};
};

TEST_F(StationLinkTest, WithoutItsSettingsItOnlyHandsPassagesOnAndLeavesNoFile)
{
    link.start("[config]\nrfid_max_delay=210\n", 0, dir.path("velmora-journal.txt"));
    state.readers[1].status = SlotOpen;
    link.passageRecorded(QStringLiteral("1\t2026.03.29\t01:59:59.875\t1\t5\t0001-0000000042"));
    clock.advanceMs(3600 * 1000);
    link.tick();
    EXPECT_EQ(journal.lines.size(), 1);
    EXPECT_EQ(link.publisher(), nullptr);
    EXPECT_TRUE(display.log.isEmpty());
    EXPECT_FALSE(dir.exists(Outbox::FileName));
}

// A reader that falls silent is told once when it does and once when it comes back; a slot
// that is not open never is, and a slot's count starts when it opens.
TEST_F(StationLinkTest, ASilentReaderIsToldOnceWhenItFallsSilentAndOnceWhenItComesBack)
{
    link.start(QByteArray(), 1, dir.path("velmora-journal.txt"));
    state.readers[2].status = SlotOpen;
    clock.advanceMs(10 * 60000); // closed until now: no count yet
    link.tick();
    clock.advanceMs(59000);
    link.byteArrived(1); // a closed slot's bytes do not matter
    link.tick();
    EXPECT_TRUE(display.log.isEmpty()) << qPrintable(display.log.join('\n'));

    clock.advanceMs(1000);
    link.tick();
    link.tick();
    ASSERT_EQ(display.log.size(), 1);
    EXPECT_TRUE(display.log[0].contains(QStringLiteral("Reader 2 silent")))
        << qPrintable(display.log[0]);
    EXPECT_FALSE(display.labels[2].toolTip.isEmpty());
    EXPECT_TRUE(display.labels[1].toolTip.isEmpty());

    clock.advanceMs(30000);
    link.byteArrived(2);
    link.tick();
    ASSERT_EQ(display.log.size(), 2);
    EXPECT_TRUE(display.log[1].contains(QStringLiteral("Reader 2 receives again")));
    EXPECT_TRUE(display.labels[2].toolTip.isEmpty());

    // A disconnect is no alarm, and no return either.
    clock.advanceMs(120000);
    link.tick();
    ASSERT_EQ(display.log.size(), 3);
    state.readers[2].status = SlotClosed;
    link.tick();
    EXPECT_EQ(display.log.size(), 3);
    EXPECT_EQ(journal.lines.size(), 0);
}

} // namespace

// The journal may forget a flushed passage only once the outbox holds it: the gate says so
// when it does, and not while the outbox cannot be written.
TEST_F(StationLinkTest, TheOutboxGateOpensOnlyWhenEveryPassageHandedOverIsInTheOutbox)
{
    // Port 1: nothing listens, so the passages stay in the outbox.
    link.start("[mqtt]\nhost=127.0.0.1\nport=1\nstation=gate-1\n", 0,
               dir.path("velmora-journal.txt"));
    ASSERT_NE(link.publisher(), nullptr);
    const std::function<bool()> gate = link.outboxGate();
    ASSERT_TRUE(gate);
    const auto pending = [&] { return Outbox::ReadPending(dir.path(Outbox::FileName)).size(); };

    link.passageRecorded(QStringLiteral("1\t2026.03.29\t01:59:59.875\t1\t5\t0001-0000000042"));
    EXPECT_TRUE(WaitUntil(gate, 10000));
    EXPECT_EQ(pending(), 1u);

    {
        const FileSizeLimit full(static_cast<rlim_t>(dir.read(Outbox::FileName).size()));
        link.passageRecorded(QStringLiteral("2\t2026.03.29\t02:00:01.000\t1\t7\t0001-0000000043"));
        // Once the thread has tried and failed, the gate stays shut.
        EXPECT_TRUE(WaitUntil(
            [&] { return link.publisher()->state().problem.contains(QStringLiteral("outbox")); },
            10000))
            << qPrintable(link.publisher()->state().problem);
        EXPECT_FALSE(gate());
        EXPECT_EQ(pending(), 1u);
    }
    // Stored again once the disk takes it, and only then open.
    EXPECT_TRUE(WaitUntil(gate, 10000));
    EXPECT_EQ(pending(), 2u);
    link.stop();
}

// An outbox that cannot be read is told in the log and the tool tip; the run records without
// the broker, and the journal is not held back for passages no outbox will take.
TEST_F(StationLinkTest, AnOutboxThatCannotBeReadTurnsTheLinkOffForTheRunAndSaysSo)
{
    ASSERT_TRUE(QDir(dir.path()).mkdir(Outbox::FileName)); // a folder where the file should be
    QString tip;
    link.showBrokerState = [&](const QString &text) { tip = text; };
    link.start("[mqtt]\nhost=127.0.0.1\nport=1\nstation=off-1\n", 0,
               dir.path("velmora-journal.txt"));
    ASSERT_NE(link.publisher(), nullptr);
    ASSERT_TRUE(WaitUntil([&] { return link.publisher()->state().off; }, 10000));
    link.passageRecorded(QStringLiteral("1\t2026.03.29\t01:59:59.875\t1\t5\t0001-0000000042"));
    link.tick();
    link.tick();

    EXPECT_EQ(journal.lines.size(), 1);
    EXPECT_TRUE(link.outboxGate()());
    const QStringList told = display.log.filter(QStringLiteral("not sent in this run"));
    ASSERT_EQ(told.size(), 1) << qPrintable(display.log.join('\n'));
    EXPECT_TRUE(told[0].contains(Outbox::FileName)) << qPrintable(told[0]);
    EXPECT_TRUE(tip.startsWith(QStringLiteral("Broker: "))) << qPrintable(tip);
    EXPECT_TRUE(tip.contains(QStringLiteral("not sent in this run"))) << qPrintable(tip);
    EXPECT_FALSE(tip.contains(QStringLiteral("waiting"))) << qPrintable(tip);
    link.stop();
}
