// SPDX-License-Identifier: Apache-2.0
#include "readers/QtSerialPort.h"
#include "QtPrinters.h"
#include "core/Errors.h"
#include "support/Pty.h"
#include "support/TempDir.h"

#include <QTest>
#include <QThread>
#include <cerrno>
#include "support/ProcessCpu.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

using namespace velmora;
using namespace velmora::test;

namespace {

constexpr int WaitMs = 5000;

// A port on a pseudo-terminal that collects what it receives.
class PtyPortTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        map = PortMap({{"COM3", pty.slavePath()}, {"COM4", other.slavePath()}});
        port.onRxChar = [this](int count) {
            QByteArray bytes(count, '\0');
            bytes.resize(port.read(bytes.data(), count));
            received += bytes;
        };
        port.onLost = [this](const QString &reason) { losses.append(reason); };
    }

    bool waitReceived(const QByteArray &expected)
    {
        return QTest::qWaitFor([&] { return received == expected; }, WaitMs);
    }

    Pty pty;
    Pty other;
    PortMap map;
    QtSerialPort port {map, QStringLiteral("COM3")};
    QByteArray received;
    QStringList losses;
};

} // namespace

TEST(QtSerialPortSettings, FlowControlFieldsMapToQSerialPortFlowControl)
{
    const struct
    {
        RtsFlowControl rts;
        bool cts, xonIn, xonOut;
        QSerialPort::FlowControl expected;
    } cases[] = {
        {RtsFlowControl::rtsHandshake, true, false, false, QSerialPort::HardwareControl},
        {RtsFlowControl::rtsDisable, false, true, true, QSerialPort::SoftwareControl},
        {RtsFlowControl::rtsDisable, false, false, false, QSerialPort::NoFlowControl},
        // Custom combinations take the nearest kind.
        {RtsFlowControl::rtsHandshake, false, false, false, QSerialPort::NoFlowControl},
        {RtsFlowControl::rtsEnable, true, false, false, QSerialPort::NoFlowControl},
        {RtsFlowControl::rtsDisable, false, false, true, QSerialPort::SoftwareControl},
        {RtsFlowControl::rtsHandshake, true, true, true, QSerialPort::HardwareControl},
    };
    for (const auto &c : cases) {
        ComFlowControl f;
        f.controlRTS = c.rts;
        f.outCTSFlow = c.cts;
        f.xonXoffIn = c.xonIn;
        f.xonXoffOut = c.xonOut;
        EXPECT_EQ(QtFlowControl(f), c.expected)
            << static_cast<int>(c.rts) << c.cts << c.xonIn << c.xonOut;
    }
    EXPECT_EQ(QtStopBits(StopBits::sbOne5StopBits), QSerialPort::OneAndHalfStop);
    EXPECT_EQ(QtParity(ParityBits::prMark), QSerialPort::MarkParity);
    EXPECT_EQ(QtDataBits(DataBits::dbFive), QSerialPort::Data5);
}

TEST(QtSerialPortSettings, ErrorNumberComesFromTheSystemTextOrTheKindOfFailure)
{
    EXPECT_EQ(SystemErrorNumber(QSerialPort::PermissionError, "Permission denied"), EACCES);
    EXPECT_EQ(SystemErrorNumber(QSerialPort::OpenError, "Device or resource busy"), EBUSY);
    EXPECT_EQ(SystemErrorNumber(QSerialPort::UnknownError, "Is a directory"), EISDIR);
    EXPECT_EQ(SystemErrorNumber(QSerialPort::PermissionError,
                                "Permission error while locking the device"),
              EACCES);
    EXPECT_EQ(SystemErrorNumber(QSerialPort::DeviceNotFoundError, ""), ENOENT);
    EXPECT_EQ(SystemErrorNumber(QSerialPort::ResourceError, "Device disappeared"), EIO);
}

TEST(QtSerialPortOpen, FailuresCarryTheSystemErrorNumberAndText)
{
    TempDir dir;
    dir.write("plain-file", "not a tty");
    const PortMap map(
        {{"COM4", "/nonexistent/ttyUSB0"}, {"COM5", dir.path("plain-file")}, {"COM6", dir.path()}});
    const struct
    {
        const char *name;
        int code;
    } cases[] = {
        {"COM200", ENOENT}, // no device for the name
        {"com0", ENOENT},   {"COM4", ENOENT}, {"COM5", ENOTTY}, {"COM6", EISDIR},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QtSerialPort port(map, QLatin1String(c.name));
        try {
            port.open();
            ADD_FAILURE() << "opened";
        } catch (const ComPortError &e) {
            EXPECT_EQ(e.message(),
                      QStringLiteral("Unable to open com port (Error: %1)").arg(c.code));
            EXPECT_EQ(port.lastErrorText(), qt_error_string(c.code));
        }
        EXPECT_FALSE(port.isOpen());
    }
}

// A pseudo-terminal or a file has no low-latency setting: the request says so and changes
// nothing (opening a pty port, above and below, goes on without an error).
TEST(QtSerialPortOpen, LowLatencyIsRefusedByDevicesWithoutIt)
{
    Pty pty;
    const int tty = ::open(pty.slavePath().toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
    ASSERT_GE(tty, 0);
    const termios before = pty.attributes();
    EXPECT_FALSE(RequestLowLatency(tty));
    const termios after = pty.attributes();
    EXPECT_EQ(before.c_cflag, after.c_cflag);
    ::close(tty);

    TempDir dir;
    dir.write(QStringLiteral("plain"), "x");
    const int file = ::open(dir.path(QStringLiteral("plain")).toLocal8Bit().constData(), O_RDONLY);
    ASSERT_GE(file, 0);
    EXPECT_FALSE(RequestLowLatency(file));
    ::close(file);
    EXPECT_FALSE(RequestLowLatency(-1));
}

TEST_F(PtyPortTest, BytesTravelBothWaysAndTheLineSettingsReachTheTerminal)
{
    SerialSettings s;
    s.baudRate = BaudRate::br57600;
    s.stopBits = StopBits::sbTwoStopBits;
    ApplyFlowSummary(s.flowControl, FlowControl::fcSoftware);
    // A pseudo-terminal keeps 8 data bits and no parity whatever it is told, so those two
    // are left at their defaults here.
    port.setSettings(s); // stored while closed
    port.open();
    ASSERT_TRUE(port.isOpen());
    EXPECT_EQ(port.devicePath(), pty.slavePath());

    const termios t = pty.attributes();
    EXPECT_EQ(cfgetispeed(&t), static_cast<speed_t>(B57600));
    EXPECT_TRUE(t.c_cflag & CSTOPB);
    EXPECT_TRUE(t.c_iflag & IXON);
    EXPECT_FALSE(t.c_cflag & CRTSCTS);

    ASSERT_TRUE(pty.write("\x01\x02\x03"));
    EXPECT_TRUE(waitReceived("\x01\x02\x03")) << received.toHex().constData();

    port.write("0");
    QByteArray sent;
    EXPECT_TRUE(QTest::qWaitFor([&] { return (sent += pty.readAvailable()) == "0"; }, WaitMs));

    // Applied to the open port at once.
    s.baudRate = BaudRate::br9600;
    ApplyFlowSummary(s.flowControl, FlowControl::fcHardware);
    port.setSettings(s);
    const termios u = pty.attributes();
    EXPECT_EQ(cfgetospeed(&u), static_cast<speed_t>(B9600));
    EXPECT_TRUE(u.c_cflag & CRTSCTS);
    EXPECT_FALSE(u.c_iflag & IXON);
}

// Only what arrives after the opening is received; a frame queued before it belongs to a tag
// that was there then, not now.
TEST_F(PtyPortTest, BytesQueuedBeforeTheOpeningAreDropped)
{
    ASSERT_TRUE(pty.write("stale"));
    port.open();
    ASSERT_TRUE(pty.write("new"));
    EXPECT_TRUE(waitReceived("new")) << received.constData();

    port.close();
    ASSERT_TRUE(pty.write("while closed"));
    port.open();
    ASSERT_TRUE(pty.write("again"));
    EXPECT_TRUE(waitReceived("newagain")) << received.constData();
}

TEST_F(PtyPortTest, ANewNameReopensAnOpenPortOnTheNewDevice)
{
    port.open();
    port.setPort("COM4");
    EXPECT_TRUE(port.isOpen());
    EXPECT_EQ(port.port(), QStringLiteral("COM4"));
    ASSERT_TRUE(pty.write("old"));
    ASSERT_TRUE(other.write("new"));
    EXPECT_TRUE(waitReceived("new")) << received.constData();

    // Another case is another name: reopened, and the same device as the map ignores case.
    port.setPort("com4");
    EXPECT_TRUE(port.isOpen());
    EXPECT_EQ(port.port(), QStringLiteral("com4"));

    // A name without a device leaves the port closed under that name.
    EXPECT_THROW(port.setPort("COM150"), ComPortError);
    EXPECT_FALSE(port.isOpen());
    EXPECT_EQ(port.port(), QStringLiteral("COM150"));
}

TEST_F(PtyPortTest, ANameSetWhileClosedIsOnlyStored)
{
    port.setPort("COM150");
    EXPECT_FALSE(port.isOpen());
    EXPECT_EQ(port.port(), QStringLiteral("COM150"));
    EXPECT_EQ(port.devicePath(), QString());
}

TEST_F(PtyPortTest, ARefusedSettingRaisesSetCommStateWithTheSystemCode)
{
    port.open();
    // A hung-up terminal refuses every new setting with EIO.
    pty.closeMaster();
    SerialSettings s;
    s.baudRate = BaudRate::br115200;
    try {
        port.setSettings(s);
        ADD_FAILURE() << "accepted";
    } catch (const ComPortError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("SetCommState function failed (Error: %1)").arg(EIO));
    }
    EXPECT_EQ(port.settings().baudRate, BaudRate::br115200); // kept for the next opening
}

TEST_F(PtyPortTest, WritingFailsOnAClosedPortAndOnAVanishedDevice)
{
    try {
        port.write("0");
        ADD_FAILURE() << "written";
    } catch (const ComPortError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("WriteFile function failed (Error: %1)").arg(EBADF));
    }

    port.open();
    pty.closeMaster();
    try {
        port.write("0");
        ADD_FAILURE() << "written";
    } catch (const ComPortError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("WriteFile function failed (Error: %1)").arg(EIO));
    }
    // The vanished device was noticed during the write: closed, reported once.
    EXPECT_FALSE(port.isOpen());
    QTest::qWait(50);
    EXPECT_EQ(losses, QStringList {qt_error_string(EIO)});
}

// The event loop is held up: bytes reach the device but no receive event runs. Asked, the port
// takes them in and announces them at once, and a port with nothing waiting reports no error.
TEST_F(PtyPortTest, PendingBytesAreTakenInWithoutTheEventLoop)
{
    port.open();
    port.receivePending();
    EXPECT_TRUE(received.isEmpty());
    EXPECT_TRUE(losses.isEmpty());

    ASSERT_TRUE(pty.write("waiting"));
    QThread::msleep(100); // the terminal hands the bytes over; no event is processed meanwhile
    EXPECT_TRUE(received.isEmpty());
    port.receivePending();
    EXPECT_EQ(received, QByteArray("waiting"));

    ASSERT_TRUE(pty.write("next"));
    EXPECT_TRUE(waitReceived("waitingnext")) << received.constData();
    EXPECT_TRUE(losses.isEmpty());
}

// The other end of the terminal goes away while the port is open. QSerialPort's report of it
// depends on the errno a read of nothing leaves behind; some of them made it report again and
// again without end.
TEST_F(PtyPortTest, AVanishedDeviceClosesThePortAtOnceWithoutSpinning)
{
    for (const int staleErrno : {0, ENOTTY, EAGAIN}) {
        SCOPED_TRACE(staleErrno);
        losses.clear();
        Pty reader;
        map = PortMap({{"COM3", reader.slavePath()}});
        port.open();
        ASSERT_TRUE(reader.write("x"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return received.endsWith('x'); }, WaitMs));

        reader.closeMaster();
        errno = staleErrno;
        const double before = ProcessCpuSeconds();
        QTest::qWait(1000);
        const double used = ProcessCpuSeconds() - before;

        EXPECT_LT(used, 0.3) << "CPU seconds in one second of event loop";
        EXPECT_FALSE(port.isOpen());
        EXPECT_EQ(losses, QStringList {qt_error_string(EIO)});
        EXPECT_EQ(port.lastErrorText(), qt_error_string(EIO));
    }
}
