// SPDX-License-Identifier: Apache-2.0
#include "readers/ReaderPorts.h"
#include "QtPrinters.h"
#include "core/Errors.h"
#include "detection/FrameReceiver.h"
#include "detection/PassageDetector.h"
#include "support/FakeByteSource.h"
#include "support/FakeClock.h"
#include "support/FakeSerialPort.h"
#include "support/RecordingDisplay.h"

#include <QTimer>
#include <cerrno>
#include <functional>
#include <gtest/gtest.h>

using namespace velmora;
using namespace velmora::test;

namespace {

// Checks connecting, disconnecting, scanning and retrying on eight fake ports whose failures are
// set by the test. A test sets names and failures on the fakes, calls ReaderPorts, then compares
// the slot's status in the shared state, the recorded labels, grid and log, and the calls the fake
// noted. Time does not pass by itself: the retry is triggered by hand, and the fixture for
// unplugged readers adds a receiver and a detector on a clock that it moves in ticks of its own.
const QStringList DesignNames {"COM1", "COM8", "COM9", "COM16", "COM1", "COM1", "COM1", "COM1"};

class ReaderPortsTest : public ::testing::Test
{
protected:
    ReaderPortsTest() { name(DesignNames); }

    // Names the eight ports, slot 1 first; the naming itself is not of interest.
    void name(const QStringList &names)
    {
        for (int n = 1; n <= 8; ++n) {
            fake(n).setPort(names.at(n - 1));
            fake(n).calls.clear();
        }
    }
    FakeSerialPort &fake(int slot) { return fakes.at(static_cast<size_t>(slot)); }
    // Element 0 stays null, as slots count from 1. The array is built while the fixture is being
    // constructed, so fakes has to be declared before ports.
    SlotArray<SerialPort *> pointers()
    {
        SlotArray<SerialPort *> p {};
        for (int n = 1; n <= 8; ++n)
            p.at(static_cast<size_t>(n)) = &fake(n);
        return p;
    }
    const RecordingDisplay::Label &label(int slot) const
    {
        return display.labels.at(static_cast<size_t>(slot));
    }
    // Finds the timer by its object name among the children of ports, so the tests need no access
    // to private members; the result is null if no child has that name.
    QTimer *retryTimer() { return ports.findChild<QTimer *>(QStringLiteral("retryTimer")); }
    // Runs the retry at once rather than after the interval. The method is named as text, so
    // renaming it would not break the build, only the tests.
    void retryTick() { QMetaObject::invokeMethod(&ports, "retryLostPorts", Qt::DirectConnection); }
    // Equal snapshots before and after a step show that no label was touched in between.
    SlotArray<int> labelChanges() const
    {
        SlotArray<int> c {};
        for (int n = 1; n <= 8; ++n)
            c.at(static_cast<size_t>(n)) = label(n).changes;
        return c;
    }

    AppState state;
    RecordingDisplay display;
    SlotArray<FakeSerialPort> fakes;
    ReaderPorts ports {state, display, pointers()};
};

// What one slot must look like after a connect. The status is written as a number: 1 is an open
// port, 2 a slot switched off and 3 a failed opening.
struct SlotLook
{
    qint32 status;
    qint32 portNumber;
    const char *caption;
    Colour background;
    Colour textColour;
    const char *grid;
};

// The look of a slot that opened on COM1, which recurs in the table; an open port without a tag
// has no caption.
const SlotLook Open1 {1, 1, "", Colour::Green, Colour::Black, "COM1"};

} // namespace

TEST_F(ReaderPortsTest, ConnectGivesEachSlotTheLookOfItsLinkState)
{
    // Each case gives the names, those of them that fail to open, and the looks of slots 1 to 8 in
    // order, so names and looks share the index n - 1.
    const struct
    {
        const char *title;
        QStringList names;
        QSet<QString> missing;
        std::array<SlotLook, 8> looks;
    } cases[] = {
        {"design names, all present",
         DesignNames,
         {},
         {Open1, SlotLook {1, 8, "", Colour::Green, Colour::Black, "COM8"},
          SlotLook {1, 9, "", Colour::Green, Colour::Black, "COM9"},
          SlotLook {1, 16, "", Colour::Green, Colour::Black, "COM16"}, Open1, Open1, Open1, Open1}},
        {"all switched off",
         QStringList(8, "COM0"),
         {},
         {SlotLook {2, 0, "COM0 OFF", Colour::Gray, Colour::White, "-"},
          SlotLook {2, 0, "COM0 OFF", Colour::Gray, Colour::White, "-"},
          SlotLook {2, 0, "COM0 OFF", Colour::Gray, Colour::White, "-"},
          SlotLook {2, 0, "COM0 OFF", Colour::Gray, Colour::White, "-"},
          SlotLook {2, 0, "COM0 OFF", Colour::Gray, Colour::White, "-"},
          SlotLook {2, 0, "COM0 OFF", Colour::Gray, Colour::White, "-"},
          SlotLook {2, 0, "COM0 OFF", Colour::Gray, Colour::White, "-"},
          SlotLook {2, 0, "COM0 OFF", Colour::Gray, Colour::White, "-"}}},
        {"COM16 missing on slot 4",
         DesignNames,
         {"COM16"},
         {Open1, SlotLook {1, 8, "", Colour::Green, Colour::Black, "COM8"},
          SlotLook {1, 9, "", Colour::Green, Colour::Black, "COM9"},
          SlotLook {3, 16, "COM16 Error", Colour::Maroon, Colour::White, "error"}, Open1, Open1,
          Open1, Open1}},
        {"com0 in lower case is a port that fails, not a switched-off slot",
         {"COM1", "com0", "COM0", "COM1", "COM1", "COM1", "COM1", "COM1"},
         {"com0"},
         {Open1, SlotLook {3, 0, "COM0 Error", Colour::Maroon, Colour::White, "error"},
          SlotLook {2, 0, "COM0 OFF", Colour::Gray, Colour::White, "-"}, Open1, Open1, Open1, Open1,
          Open1}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.title);
        // Every case starts from objects of its own, which hide the fixture's members of the same
        // names; otherwise the state and log of one case would run into the next.
        AppState state;
        RecordingDisplay display;
        SlotArray<FakeSerialPort> fakes;
        SlotArray<SerialPort *> pointers {};
        for (int n = 1; n <= 8; ++n) {
            fakes[n].setPort(c.names.at(n - 1));
            fakes[n].missing = c.missing;
            pointers[n] = &fakes[n];
        }
        ReaderPorts ports(state, display, pointers);

        ports.connectAll();

        EXPECT_TRUE(state.connected);
        QStringList expectedLog;
        for (int n = 1; n <= 8; ++n) {
            SCOPED_TRACE(n);
            const SlotLook &look = c.looks.at(n - 1);
            EXPECT_EQ(state.readers[n].status, look.status);
            EXPECT_EQ(state.readers[n].portNumber, look.portNumber);
            EXPECT_EQ(display.labels[n].text, QLatin1String(look.caption));
            EXPECT_EQ(display.labels[n].background, look.background);
            EXPECT_EQ(display.labels[n].textColour, look.textColour);
            EXPECT_EQ(display.readerCell(0, n), QLatin1String(look.grid));
            EXPECT_EQ(fakes[n].isOpen(), look.status == 1);
            if (look.status == 2) {
                EXPECT_TRUE(fakes[n].calls.filter("open").isEmpty())
                    << fakes[n].calls.join(",").toStdString();
            }
            if (look.status == 1) {
                expectedLog.append(
                    QStringLiteral("ComPort%1 Port = %2").arg(n).arg(c.names.at(n - 1)));
            }
        }
        EXPECT_EQ(display.log, expectedLog);
    }
}

TEST_F(ReaderPortsTest, ANameThatIsNoNumberStopsTheConnectAtItsSlot)
{
    name({"COM1", "COM8", "COMX", "COM16", "COM1", "COM1", "COM1", "COM1"});
    // Slot 4 comes after the bad name. Giving it an old error shows whether the connect left it
    // alone, which a slot in its initial state could not.
    state.readers[4].status = SlotError; // from an earlier connect
    state.readers[4].portNumber = 16;

    try {
        ports.connectAll();
        ADD_FAILURE() << "connect went through";
    } catch (const VelmoraError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("'X' is not a valid integer value"));
    }

    EXPECT_TRUE(state.connected);
    EXPECT_EQ(state.readers[1].status, SlotOpen);
    EXPECT_EQ(state.readers[2].status, SlotOpen);
    EXPECT_EQ(state.readers[3].status, SlotClosed);
    EXPECT_EQ(state.readers[3].portNumber, 0);
    EXPECT_TRUE(fake(3).calls.isEmpty());
    EXPECT_EQ(state.readers[4].status, SlotError);
    EXPECT_EQ(state.readers[4].portNumber, 16);
    EXPECT_FALSE(fake(4).isOpen());
    EXPECT_EQ(display.log, QStringList({"ComPort1 Port = COM1", "ComPort2 Port = COM8"}));
    // Slots 1 and 2 opened and were logged, yet no label or grid cell changed: the looks are drawn
    // only after every slot has been through, which the exception prevented.
    EXPECT_EQ(labelChanges(), (SlotArray<int> {}));
    EXPECT_TRUE(display.readerCells.isEmpty());
}

TEST_F(ReaderPortsTest, AConnectWhileConnectedReopensEveryPortAndLogsAgain)
{
    ports.connectAll();
    ports.connectAll();
    for (int n = 1; n <= 8; ++n)
        EXPECT_EQ(fake(n).calls, QStringList({"open", "close", "open"})) << n;
    // Eight lines per connect, so index 8 is slot 1 of the second connect and index 15 its slot 8.
    EXPECT_EQ(display.log.size(), 16);
    EXPECT_EQ(display.log.at(8), QStringLiteral("ComPort1 Port = COM1"));
    EXPECT_EQ(display.log.at(15), QStringLiteral("ComPort8 Port = COM1"));
}

TEST_F(ReaderPortsTest, APortThatCannotBeClosedBeforeOpeningIsAnError)
{
    ports.connectAll();
    // Set after the first connect, so that the close that comes before the reopening is what
    // fails.
    fake(2).closeErrno = EIO;
    ports.connectAll();
    EXPECT_EQ(state.readers[2].status, SlotError);
    EXPECT_EQ(label(2).text, QStringLiteral("COM8 Error"));
    EXPECT_EQ(state.readers[3].status, SlotOpen);
}

TEST_F(ReaderPortsTest, DisconnectClosesOpenSlotsOnlyAndChangesNoLook)
{
    // One slot of each kind: 2 is switched off, 3 fails to open, 4 opens but will refuse to close,
    // and the rest close normally.
    name({"COM1", "COM0", "COM9", "COM16", "COM1", "COM1", "COM1", "COM1"});
    fake(3).missing = {"COM9"};
    ports.connectAll();
    fake(4).closeErrno = EIO;
    const auto changes = labelChanges();
    const auto cells = display.readerCells;
    for (int n = 1; n <= 8; ++n)
        fake(n).calls.clear();

    ports.disconnectAll();

    EXPECT_FALSE(state.connected);
    EXPECT_EQ(state.readers[1].status, SlotClosed);
    EXPECT_EQ(state.readers[2].status, SlotOff);
    EXPECT_EQ(state.readers[3].status, SlotError);
    EXPECT_EQ(state.readers[4].status, SlotOpen); // its close failed
    EXPECT_TRUE(fake(2).calls.isEmpty());
    EXPECT_TRUE(fake(3).calls.isEmpty());
    EXPECT_EQ(fake(4).calls, QStringList {"close failed"});
    EXPECT_EQ(fake(5).calls, QStringList {"close"});
    EXPECT_EQ(labelChanges(), changes);
    EXPECT_EQ(display.readerCells, cells);
}

TEST_F(ReaderPortsTest, AFailedOpeningShowsTheSystemReasonAsToolTip)
{
    // Slot 2 has a device path and slot 4 none: the tool tip is path and reason in the one case
    // and the reason alone in the other.
    fake(2).device = QStringLiteral("/dev/ttyS7");
    fake(2).openErrno = [](const QString &) { return EACCES; };
    fake(4).missing = {"COM16"};
    ports.connectAll();
    EXPECT_EQ(label(2).toolTip, QStringLiteral("/dev/ttyS7: Permission denied"));
    EXPECT_EQ(label(4).toolTip, QStringLiteral("No such file or directory"));

    fake(2).openErrno = nullptr;
    ports.connectAll();
    EXPECT_EQ(state.readers[2].status, SlotOpen);
    EXPECT_EQ(label(2).toolTip, QString());
}

TEST_F(ReaderPortsTest, TheScanListsThePortsThatOpenAndTakeAByte)
{
    name({"COM5", "COM8", "COM9", "COM16", "COM1", "COM1", "COM1", "COM1"});
    const QSet<QString> present {"COM1", "COM3", "COM7", "COM200"};
    // The lambda refers to present, which has to outlive the scan. Port 1 tries the candidate
    // names, so the failures are set on it alone.
    fake(1).openErrno = [&](const QString &n) { return present.contains(n) ? 0 : ENOENT; };
    fake(1).unwritable = {"COM7"};

    ports.scanPorts();

    EXPECT_EQ(display.log, QStringList({"COM1 OK", "COM3 OK", "COM200 OK"}));
    EXPECT_EQ(fake(1).port(), QStringLiteral("COM5"));
    EXPECT_FALSE(fake(1).isOpen());
    // One byte for each name that took it: COM1, COM3 and COM200. COM7 opened but refused the
    // write, so it has neither byte nor log line.
    EXPECT_EQ(fake(1).written, QByteArray("000"));
    // Opened but not written: open until the next name closes it.
    const QStringList &calls = fake(1).calls;
    const qsizetype at = calls.indexOf("write failed");
    ASSERT_GE(at, 0);
    EXPECT_EQ(calls.mid(at, 3), QStringList({"write failed", "setPort COM8", "close"}));
    EXPECT_EQ(calls.count("setPort COM256"), 1);
    for (int n = 1; n <= 8; ++n)
        EXPECT_EQ(state.readers[n].status, SlotClosed);
    EXPECT_EQ(labelChanges(), (SlotArray<int> {}));
}

TEST_F(ReaderPortsTest, AScanWhileConnectedLeavesPortOneClosedAndSlotOneAsItWas)
{
    ports.connectAll();
    const auto changes = labelChanges();
    fake(1).openErrno = [](const QString &n) { return n == "COM1" ? 0 : ENOENT; };

    ports.scanPorts();

    EXPECT_EQ(display.log.last(), QStringLiteral("COM1 OK"));
    EXPECT_EQ(fake(1).port(), QStringLiteral("COM1"));
    EXPECT_FALSE(fake(1).isOpen());
    EXPECT_EQ(state.readers[1].status, SlotOpen);
    EXPECT_EQ(labelChanges(), changes);
}

TEST_F(ReaderPortsTest, ALostDeviceShowsItsErrorAndComesBackOnTheRetry)
{
    fake(3).device = QStringLiteral("/dev/ttyUSB2");
    ports.connectAll();
    const auto changes = labelChanges();
    ASSERT_NE(retryTimer(), nullptr);
    EXPECT_FALSE(retryTimer()->isActive());

    // The name is made to fail before the loss, so the first retry below cannot open it.
    fake(3).missing = {"COM9"};
    fake(3).lose(QStringLiteral("Input/output error"));

    EXPECT_EQ(state.readers[3].status, SlotError);
    EXPECT_EQ(label(3).text, QStringLiteral("COM9 Error"));
    EXPECT_EQ(label(3).background, Colour::Maroon);
    EXPECT_EQ(label(3).textColour, Colour::White);
    EXPECT_EQ(display.readerCell(0, 3), QStringLiteral("error"));
    EXPECT_EQ(label(3).toolTip, QStringLiteral("/dev/ttyUSB2: Input/output error"));
    EXPECT_TRUE(retryTimer()->isActive());
    EXPECT_EQ(retryTimer()->interval(), ReaderPorts::RetryIntervalMs);
    for (int n = 1; n <= 8; ++n) {
        if (n != 3) {
            EXPECT_EQ(state.readers[n].status, SlotOpen) << n;
            EXPECT_EQ(label(n).changes, changes.at(static_cast<size_t>(n))) << n;
        }
    }

    retryTick(); // still unplugged
    EXPECT_EQ(state.readers[3].status, SlotError);
    EXPECT_EQ(label(3).toolTip, QStringLiteral("/dev/ttyUSB2: No such file or directory"));
    EXPECT_TRUE(retryTimer()->isActive());

    fake(3).missing.clear();
    const qsizetype logged = display.log.size();
    retryTick();
    EXPECT_EQ(state.readers[3].status, SlotOpen);
    EXPECT_TRUE(fake(3).isOpen());
    EXPECT_EQ(label(3).text, QString());
    EXPECT_EQ(label(3).background, Colour::Green);
    EXPECT_EQ(label(3).textColour, Colour::Black);
    EXPECT_EQ(display.readerCell(0, 3), QStringLiteral("COM9"));
    EXPECT_EQ(label(3).toolTip, QString());
    EXPECT_EQ(display.log.mid(logged), QStringList {"ComPort3 Port = COM9"});
    EXPECT_FALSE(retryTimer()->isActive());
}

TEST_F(ReaderPortsTest, DisconnectStopsRetryingAndConnectStartsAfresh)
{
    ports.connectAll();
    fake(2).lose();
    fake(6).lose();
    ASSERT_TRUE(retryTimer()->isActive());

    ports.disconnectAll();
    EXPECT_FALSE(retryTimer()->isActive());
    // A tick that still comes after the disconnect must not reopen a port. The status stays at the
    // error, since a disconnect changes open slots only.
    retryTick();
    EXPECT_FALSE(fake(2).isOpen());
    EXPECT_EQ(state.readers[2].status, SlotError);

    ports.connectAll();
    EXPECT_FALSE(retryTimer()->isActive());
    EXPECT_EQ(state.readers[2].status, SlotOpen);
    EXPECT_EQ(state.readers[6].status, SlotOpen);
}

TEST_F(ReaderPortsTest, ALossOutsideAConnectionChangesNothing)
{
    ports.connectAll();
    // The failing close is the way to a port that is open while nothing is connected.
    fake(5).closeErrno = EIO;
    ports.disconnectAll(); // slot 5 stays open
    fake(5).lose();
    EXPECT_EQ(state.readers[5].status, SlotOpen);
    EXPECT_FALSE(retryTimer()->isActive());
}

namespace {

// The ports with the receive handling and the tick behind them, on a clock the test sets.
class UnpluggedReaderTest : public ReaderPortsTest
{
protected:
    // Receiver and detector are joined here, in the body, when both exist. Each fake hands its
    // bytes to the receiver under its own slot number, and a presence ends once more than 210 ms
    // pass without a frame.
    UnpluggedReaderTest()
    {
        state.counterFrequency = clock.frequency();
        state.maxDelayMs = 210;
        receiver.setDetector(&detector);
        for (int n = 1; n <= 8; ++n)
            fake(n).onRxChar = [this, n](int count) { receiver.receive(n, count, fake(n)); };
    }
    // Advances in steps of 1 ms with a check after each, so a passage closes on the first tick
    // past the limit and durations come out exact. Through the callback the detector can have a
    // slot's waiting bytes taken in first.
    void tickFor(qint64 ms)
    {
        for (qint64 t = 0; t < ms; ++t) {
            clock.advanceMs(1);
            detector.closeTimedOut([this](int slot) { fake(slot).receivePending(); });
        }
    }
    // Field 4 of a line, counted from 0 and split at tabs, is the duration in milliseconds.
    QList<qint64> durations() const
    {
        QList<qint64> d;
        for (const QString &line : state.passageLog)
            d.append(line.split('\t').at(4).toLongLong());
        return d;
    }

    FakeClock clock;
    FrameReceiver receiver {state, clock, display};
    PassageDetector detector {state, clock, display};
};

} // namespace

// The reader's cable pulled right after the last frame of a tag held 300 ms: the passage closes
// at its time-out all the same, timed from its first frame to the closing tick, whatever the
// operator or the retry did with the port meanwhile.
TEST_F(UnpluggedReaderTest, APresenceCutByAnUnplugClosesAtItsTimeOut)
{
    constexpr qint64 Tag = 0x0102030405;
    // 511 is the 300 ms from the first frame to the last plus 211 until the first tick past the
    // 210 ms limit. The single frame after the replug gives 0 + 211.
    const struct
    {
        const char *title;
        std::function<void()> at100ms; // after the loss
        bool pluggedBack; // the retry reopens it at 2 s
        QList<qint64> durations;
    } cases[] = {
        {"left unplugged", {}, false, {511}},
        {"disconnected before the time-out", [this] { ports.disconnectAll(); }, false, {511}},
        // The tag read again after the replug is a presence of its own: no gap in a duration.
        {"plugged back after the time-out", {}, true, {511, 211}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.title);
        // The cases share one fixture, so the log and the missing name of the previous case are
        // cleared and connectAll() reopens the ports.
        state.passageLog.clear();
        fake(3).missing.clear();
        ports.connectAll();
        // Sixteen frames at 0, 20, ... 300 ms. No time passes after the last one, so the loss
        // falls on the same millisecond.
        for (int ms = 0; ms <= 300; ms += 20) {
            fake(3).receive(Frame(Tag));
            if (ms < 300)
                tickFor(20);
        }
        fake(3).missing = {"COM9"};
        fake(3).lose();
        ASSERT_EQ(state.readers[3].status, SlotError);
        // 100 ms is still within the limit of 210, so the passage is open when the case's own step
        // runs.
        tickFor(100);
        if (c.at100ms)
            c.at100ms();
        // Brings the time since the loss to 2000 ms, well past the time-out, so the passage is
        // closed before the replug.
        tickFor(1900);
        if (c.pluggedBack) {
            fake(3).missing.clear();
            retryTick();
            ASSERT_EQ(state.readers[3].status, SlotOpen);
            fake(3).receive(Frame(Tag));
            tickFor(1000);
        }
        EXPECT_EQ(durations(), c.durations);
        EXPECT_EQ(state.readers[3].tagId, 0);
        // The label shows the link as it is: the error, or the reopened port without a tag.
        EXPECT_EQ(label(3).text, c.pluggedBack ? QString() : QStringLiteral("COM9 Error"));
        EXPECT_EQ(label(3).background, c.pluggedBack ? Colour::Green : Colour::Maroon);
        // Field 3 is the slot, which has to be right for both passages of the replug case.
        for (const QString &line : state.passageLog)
            EXPECT_EQ(line.split('\t').at(3), QStringLiteral("3"));
    }
}
