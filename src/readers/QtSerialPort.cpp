// SPDX-License-Identifier: Apache-2.0
#include "QtSerialPort.h"

#include "core/Errors.h"

#include <cerrno>
#include <limits>
#include <linux/serial.h>
#include <sys/ioctl.h>

namespace velmora {

namespace {

const QString OpenFailed = QStringLiteral("Unable to open com port");
const QString SettingRefused = QStringLiteral("SetCommState function failed");
const QString WriteFailed = QStringLiteral("WriteFile function failed");
const QString ReadFailed = QStringLiteral("ReadFile function failed");

// Marks a call of ours into QSerialPort: a loss it reports is handled when the call returns.
class BusyScope
{
public:
    explicit BusyScope(int &depth)
        : m_depth(depth)
    {
        ++m_depth;
    }
    ~BusyScope() { --m_depth; }
    BusyScope(const BusyScope &) = delete;
    BusyScope &operator=(const BusyScope &) = delete;

private:
    int &m_depth;
};

} // namespace

bool RequestLowLatency(int fd)
{
    serial_struct serial{};
    if (fd < 0 || ::ioctl(fd, TIOCGSERIAL, &serial) != 0)
        return false;
    if (serial.flags & ASYNC_LOW_LATENCY)
        return true;
    serial.flags |= ASYNC_LOW_LATENCY;
    return ::ioctl(fd, TIOCSSERIAL, &serial) == 0;
}

QSerialPort::DataBits QtDataBits(DataBits v)
{
    switch (v) {
    case DataBits::dbFive:
        return QSerialPort::Data5;
    case DataBits::dbSix:
        return QSerialPort::Data6;
    case DataBits::dbSeven:
        return QSerialPort::Data7;
    case DataBits::dbEight:
        return QSerialPort::Data8;
    }
    return QSerialPort::Data8;
}

QSerialPort::StopBits QtStopBits(StopBits v)
{
    switch (v) {
    case StopBits::sbOneStopBit:
        return QSerialPort::OneStop;
    case StopBits::sbOne5StopBits:
        return QSerialPort::OneAndHalfStop;
    case StopBits::sbTwoStopBits:
        return QSerialPort::TwoStop;
    }
    return QSerialPort::OneStop;
}

QSerialPort::Parity QtParity(ParityBits v)
{
    switch (v) {
    case ParityBits::prNone:
        return QSerialPort::NoParity;
    case ParityBits::prOdd:
        return QSerialPort::OddParity;
    case ParityBits::prEven:
        return QSerialPort::EvenParity;
    case ParityBits::prMark:
        return QSerialPort::MarkParity;
    case ParityBits::prSpace:
        return QSerialPort::SpaceParity;
    }
    return QSerialPort::NoParity;
}

QSerialPort::FlowControl QtFlowControl(const ComFlowControl &flow)
{
    if (flow.controlRTS == RtsFlowControl::rtsHandshake && flow.outCTSFlow)
        return QSerialPort::HardwareControl;
    if (flow.xonXoffIn || flow.xonXoffOut)
        return QSerialPort::SoftwareControl;
    return QSerialPort::NoFlowControl;
}

int SystemErrorNumber(QSerialPort::SerialPortError error, const QString &text)
{
    // QSerialPort words system failures with the system's text of errno.
    if (!text.isEmpty()) {
        for (int e = 1; e < 134; ++e) {
            if (qt_error_string(e) == text)
                return e;
        }
    }
    switch (error) {
    case QSerialPort::DeviceNotFoundError:
        return ENOENT;
    case QSerialPort::PermissionError:
        return EACCES;
    case QSerialPort::OpenError:
        return EBUSY;
    case QSerialPort::UnsupportedOperationError:
        return EINVAL;
    case QSerialPort::TimeoutError:
        return ETIMEDOUT;
    case QSerialPort::NotOpenError:
        return EBADF;
    default:
        return EIO;
    }
}

QtSerialPort::QtSerialPort(const PortMap &map, QString name, QObject *parent)
    : QObject(parent)
    , m_map(map)
    , m_name(std::move(name))
{
    connect(&m_port, &QSerialPort::readyRead, this, &QtSerialPort::onReadyRead);
    connect(&m_port, &QSerialPort::errorOccurred, this, &QtSerialPort::onError);
}

QtSerialPort::~QtSerialPort()
{
    m_port.disconnect(this);
    m_port.close();
}

void QtSerialPort::setPort(const QString &name)
{
    if (name == m_name)
        return;
    if (!isOpen()) {
        m_name = name;
        return;
    }
    close();
    m_name = name;
    open();
}

void QtSerialPort::setSettings(const SerialSettings &settings)
{
    m_settings = settings;
    if (isOpen())
        applySettings();
}

bool QtSerialPort::isOpen() const
{
    return m_port.isOpen();
}

void QtSerialPort::open()
{
    if (isOpen())
        return;
    const auto device = m_map.deviceFor(m_name);
    if (!device) {
        m_lastError = qt_error_string(ENOENT);
        throw ComPortError(OpenFailed, ENOENT);
    }
    m_port.setPortName(*device);
    // Plain settings for the opening itself, so that a refused line setting is told apart
    // from a device that cannot be opened.
    m_port.setBaudRate(QSerialPort::Baud9600);
    m_port.setDataBits(QSerialPort::Data8);
    m_port.setStopBits(QSerialPort::OneStop);
    m_port.setParity(QSerialPort::NoParity);
    m_port.setFlowControl(QSerialPort::NoFlowControl);
    {
        BusyScope busy(m_busy);
        if (!m_port.open(QIODevice::ReadWrite))
            fail(OpenFailed);
    }
    try {
        applySettings();
    } catch (...) {
        m_port.close();
        throw;
    }
    // A USB adapter then hands bytes over within a millisecond instead of at its latency timer
    // (16 ms on FTDI chips). A device without the setting (a pseudo-terminal) is used as it is.
    RequestLowLatency(static_cast<int>(m_port.handle()));
    // Bytes that reached the device before this opening are no reads of now: a pseudo-terminal
    // keeps them across a close, so a restarted program would take a stale frame for a new tag.
    m_port.clear(QSerialPort::Input);
    m_pendingLoss.clear();
    m_delivering = true;
}

void QtSerialPort::close()
{
    if (!isOpen())
        return;
    m_delivering = false;
    m_port.close();
    m_port.clearError();
}

void QtSerialPort::applySettings()
{
    BusyScope busy(m_busy);
    const SerialSettings &s = m_settings;
    const QSerialPort::FlowControl flow = QtFlowControl(s.flowControl);
    if (!m_port.setBaudRate(BaudRateValue(s.baudRate))
        || !m_port.setDataBits(QtDataBits(s.dataBits))
        || !m_port.setStopBits(QtStopBits(s.stopBits)) || !m_port.setParity(QtParity(s.parity))
        || !m_port.setFlowControl(flow))
        fail(SettingRefused);

    // The modem lines follow the flow-control fields where the device has them; a
    // pseudo-terminal has none, which is no reason to refuse the port.
    switch (s.flowControl.controlDTR) {
    case DtrFlowControl::dtrDisable:
        m_port.setDataTerminalReady(false);
        break;
    case DtrFlowControl::dtrEnable:
        m_port.setDataTerminalReady(true);
        break;
    case DtrFlowControl::dtrHandshake:
        break;
    }
    if (flow != QSerialPort::HardwareControl) {
        if (s.flowControl.controlRTS == RtsFlowControl::rtsDisable)
            m_port.setRequestToSend(false);
        else if (s.flowControl.controlRTS == RtsFlowControl::rtsEnable)
            m_port.setRequestToSend(true);
    }
    m_port.clearError();
}

void QtSerialPort::write(const QByteArray &bytes)
{
    if (!isOpen()) {
        m_lastError = qt_error_string(EBADF);
        throw ComPortError(WriteFailed, EBADF);
    }
    bool ok = true;
    {
        BusyScope busy(m_busy);
        const int timeout = WriteTimeoutMs
            + WriteTimeoutPerByteMs
                * static_cast<int>(std::min<qsizetype>(bytes.size(), 1'000'000));
        ok = m_port.write(bytes) == bytes.size();
        if (ok && !m_port.waitForBytesWritten(timeout)) {
            // Running into the time-out is no failure.
            const auto e = m_port.error();
            ok = e == QSerialPort::NoError || e == QSerialPort::TimeoutError;
        }
        if (ok) {
            m_port.clearError();
        } else {
            m_lastError = m_port.errorString();
        }
    }
    int code = ok ? 0 : SystemErrorNumber(m_port.error(), m_lastError);
    if (!m_pendingLoss.isEmpty()) {
        // The device went away during the write: that, not a stale errno, is the reason.
        if (!ok)
            code = EIO;
        loseDevice(m_pendingLoss);
    }
    if (!ok) {
        m_port.clearError();
        throw ComPortError(WriteFailed, code);
    }
}

qint64 QtSerialPort::read(char *data, qint64 maxSize)
{
    if (!isOpen()) {
        m_lastError = qt_error_string(EBADF);
        throw ComPortError(ReadFailed, EBADF);
    }
    const qint64 n = m_port.read(data, maxSize);
    if (n < 0)
        fail(ReadFailed);
    return n;
}

qint64 QtSerialPort::bytesAvailable() const
{
    return m_port.bytesAvailable();
}

void QtSerialPort::receivePending()
{
    if (!isOpen() || !m_delivering)
        return;
    // One poll of the device without waiting: what it holds is read and announced (readyRead)
    // before this returns. Finding nothing is no error.
    m_port.waitForReadyRead(0);
    if (m_port.isOpen() && m_port.error() == QSerialPort::TimeoutError)
        m_port.clearError();
}

QString QtSerialPort::devicePath() const
{
    return m_map.deviceFor(m_name).value_or(QString());
}

void QtSerialPort::fail(const QString &text)
{
    m_lastError = m_port.errorString();
    const int code = SystemErrorNumber(m_port.error(), m_lastError);
    m_port.clearError();
    throw ComPortError(text, code);
}

void QtSerialPort::onReadyRead()
{
    if (!m_delivering || !onRxChar)
        return;
    const qint64 waiting = m_port.bytesAvailable();
    if (waiting < 1)
        return;
    onRxChar(static_cast<int>(std::min<qint64>(waiting, std::numeric_limits<int>::max())));
}

void QtSerialPort::onError(QSerialPort::SerialPortError error)
{
    // A vanished device (ResourceError, or the ReadError of a read that returned nothing)
    // is reported again and again while the port stays open: close it now.
    if (error != QSerialPort::ResourceError && error != QSerialPort::ReadError)
        return;
    if (!m_port.isOpen())
        return;
    // A hung-up tty reads as empty and leaves errno as it was; its writes fail with EIO.
    QString reason = m_port.errorString();
    if (error == QSerialPort::ReadError || SystemErrorNumber(error, reason) == EAGAIN)
        reason = qt_error_string(EIO);
    if (m_busy > 0) {
        m_pendingLoss = reason;
        return;
    }
    loseDevice(reason);
}

void QtSerialPort::loseDevice(QString reason)
{
    m_lastError = reason;
    m_pendingLoss.clear();
    m_delivering = false;
    m_port.close();
    m_port.clearError();
    if (!onLost)
        return;
    try {
        onLost(reason);
    } catch (...) {
        // Nothing may reach Qt's event loop; the port is closed either way.
    }
}

} // namespace velmora
