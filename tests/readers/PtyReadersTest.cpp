// SPDX-License-Identifier: Apache-2.0
#include "QtPrinters.h"
#include "detection/FrameReceiver.h"
#include "detection/TagIdentifier.h"
#include "readers/QtSerialPort.h"
#include "readers/ReaderPorts.h"
#include "support/FakeByteSource.h"
#include "support/FakeClock.h"
#include "support/Pty.h"
#include "support/RecordingDisplay.h"

#include <QTest>
#include "support/ProcessCpu.h"

#include <gtest/gtest.h>
#include <memory>
#include <time.h>

using namespace velmora;
using namespace velmora::test;

namespace {

// Runs the reader ports against pseudo-terminals, with the real serial port class and frame
// handling but a fake clock and a recording display. Bytes written to a terminal arrive through
// the Qt event loop, pass from the port's callback to the receiver and end up in the shared state,
// which the tests poll and compare with the recorded display. A test has to call attach() first,
// since that creates the ports.
constexpr int WaitMs = 5000;

// Readers on pseudo-terminals, slot N on "COM(10+N)" through the "devices" map, received into
// the real frame handling. Slots without a reader are switched off.
class PtyReaders : public ::testing::Test
{
protected:
    // Builds the map before the ports that use it, and the ports before the ReaderPorts that gets
    // their addresses. With 0 readers every slot is named COM0, which still leaves eight ports to
    // work with.
    void attach(int readers)
    {
        QMap<QString, QString> devices;
        for (int n = 1; n <= 8; ++n) {
            if (n <= readers) {
                ptys[n] = std::make_unique<Pty>();
                devices.insert(comName(n), ptys[n]->slavePath());
            }
        }
        map = PortMap(devices);
        SlotArray<SerialPort *> pointers {};
        for (int n = 1; n <= 8; ++n) {
            ports[n] = std::make_unique<QtSerialPort>(map, n <= readers ? comName(n) : "COM0");
            // n is captured by value, as the callback runs long after the loop has ended.
            ports[n]->onRxChar = [this, n](int count) { receiver.receive(n, count, *ports[n]); };
            pointers[n] = ports[n].get();
        }
        readerPorts = std::make_unique<ReaderPorts>(state, display, pointers);
    }
    static QString comName(int slot) { return QStringLiteral("COM%1").arg(10 + slot); }
    // Keeps the event loop running while it waits, without which no byte would be received; gives
    // up after WaitMs.
    bool waitForTag(int slot, qint64 id)
    {
        return QTest::qWaitFor([&] { return state.readers[slot].tagId == id; }, WaitMs);
    }
    const RecordingDisplay::Label &label(int slot) const { return display.labels.at(slot); }

    AppState state;
    FakeClock clock;
    RecordingDisplay display;
    FrameReceiver receiver {state, clock, display};
    PortMap map;
    // Index 0 stays empty so that slot numbers index directly. Members are destroyed in reverse
    // order, so readerPorts goes before the ports it points to, and those before their terminals.
    std::array<std::unique_ptr<Pty>, 9> ptys;
    std::array<std::unique_ptr<QtSerialPort>, 9> ports;
    std::unique_ptr<ReaderPorts> readerPorts;
};

} // namespace

TEST_F(PtyReaders, EightReadersConnectReceiveAndDisconnect)
{
    attach(8);
    readerPorts->connectAll();
    for (int n = 1; n <= 8; ++n) {
        ASSERT_EQ(state.readers[n].status, SlotOpen) << n << " " << label(n).toolTip.toStdString();
        EXPECT_EQ(display.readerCell(0, n), comName(n));
    }
    EXPECT_EQ(display.log.last(), QStringLiteral("ComPort8 Port = COM18"));

    for (int n = 1; n <= 8; ++n)
        ASSERT_TRUE(ptys[n]->write(Frame(0x0123456700 + n)));
    for (int n = 1; n <= 8; ++n) {
        EXPECT_TRUE(waitForTag(n, 0x0123456700 + n)) << n;
        EXPECT_EQ(label(n).text, TagTextOf(0x0123456700 + n)) << n;
        EXPECT_EQ(label(n).background, Colour::Lime) << n;
    }

    readerPorts->disconnectAll();
    for (int n = 1; n <= 8; ++n) {
        EXPECT_EQ(state.readers[n].status, SlotClosed) << n;
        EXPECT_FALSE(ports[n]->isOpen()) << n;
    }
}

TEST_F(PtyReaders, AReaderUnpluggedMidPresenceIsShownLostAndComesBackOnTheRetry)
{
    attach(2);
    readerPorts->connectAll();
    ASSERT_EQ(state.readers[1].status, SlotOpen);
    ASSERT_EQ(state.readers[2].status, SlotOpen);
    ASSERT_TRUE(ptys[1]->write(Frame(1001)));
    ASSERT_TRUE(waitForTag(1, 1001));

    ptys[1]->closeMaster();
    // The second of waiting must cost little processor time: a port that kept reporting the
    // hang-up would use up most of it.
    const double before = ProcessCpuSeconds();
    QTest::qWait(1000);
    EXPECT_LT(ProcessCpuSeconds() - before, 0.3) << "CPU seconds in one second of event loop";

    EXPECT_EQ(state.readers[1].status, SlotError);
    EXPECT_EQ(label(1).text, QStringLiteral("COM11 Error"));
    EXPECT_EQ(label(1).background, Colour::Maroon);
    EXPECT_EQ(label(1).textColour, Colour::White);
    EXPECT_EQ(display.readerCell(0, 1), QStringLiteral("error"));
    EXPECT_TRUE(label(1).toolTip.endsWith(QStringLiteral("Input/output error")))
        << label(1).toolTip.toStdString();

    // The other reader never notices.
    EXPECT_EQ(state.readers[2].status, SlotOpen);
    ASSERT_TRUE(ptys[2]->write(Frame(2002)));
    EXPECT_TRUE(waitForTag(2, 2002));

    // Plugged in again, it turns up under another terminal; the map follows it.
    ptys[1] = std::make_unique<Pty>();
    // The ports were built with this map object, so assigning to it is enough for the next retry
    // to open the new terminal.
    map = PortMap({{comName(1), ptys[1]->slavePath()}, {comName(2), ptys[2]->slavePath()}});
    const qsizetype logged = display.log.size();
    // The retry timer is really running here, so the wait allows one whole interval on top of the
    // usual limit.
    EXPECT_TRUE(QTest::qWaitFor([&] { return state.readers[1].status == SlotOpen; },
                                ReaderPorts::RetryIntervalMs + WaitMs));
    EXPECT_EQ(display.log.mid(logged), QStringList {"ComPort1 Port = COM11"});
    EXPECT_EQ(label(1).background, Colour::Green);
    EXPECT_EQ(display.readerCell(0, 1), QStringLiteral("COM11"));
    EXPECT_EQ(label(1).toolTip, QString());
    ASSERT_TRUE(ptys[1]->write(Frame(1003)));
    EXPECT_TRUE(waitForTag(1, 1003));
}

TEST_F(PtyReaders, TheScanFindsTheReadersThatTakeAByte)
{
    attach(0);
    Pty a;
    Pty b;
    map = PortMap({{"COM3", a.slavePath()}, {"COM200", b.slavePath()}});
    // The scan borrows port 1 and renames it as it goes; COM5 is set so that the check below can
    // tell that its name was put back.
    ports[1]->setPort("COM5");
    SerialSettings noFlow;
    ApplyFlowSummary(noFlow.flowControl, FlowControl::fcNone);
    ports[1]->setSettings(noFlow);

    readerPorts->scanPorts();

    EXPECT_TRUE(display.log.contains("COM3 OK")) << display.log.join(", ").toStdString();
    EXPECT_TRUE(display.log.contains("COM200 OK")) << display.log.join(", ").toStdString();
    EXPECT_EQ(a.readAvailable(), QByteArray("0"));
    EXPECT_EQ(b.readAvailable(), QByteArray("0"));
    EXPECT_EQ(ports[1]->port(), QStringLiteral("COM5"));
    EXPECT_FALSE(ports[1]->isOpen());
}
