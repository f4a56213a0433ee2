// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "PortMap.h"
#include "SerialPort.h"

#include <QObject>
#include <QSerialPort>

namespace velmora {

// A reader port on a real serial device (or pseudo-terminal), found through a PortMap.
class QtSerialPort final : public QObject, public SerialPort
{
    Q_OBJECT
public:
    // `map` is read at every opening, so a changed mapping applies from the next one.
    explicit QtSerialPort(const PortMap &map, QString name = QStringLiteral("COM1"),
                          QObject *parent = nullptr);
    ~QtSerialPort() override;

    QString port() const override { return m_name; }
    void setPort(const QString &name) override;
    SerialSettings settings() const override { return m_settings; }
    void setSettings(const SerialSettings &settings) override;
    bool isOpen() const override;
    void open() override;
    void close() override;
    void write(const QByteArray &bytes) override;
    qint64 read(char *data, qint64 maxSize) override;
    qint64 bytesAvailable() const override;
    void receivePending() override;
    QString devicePath() const override;

    // The system's text of the latest failure or loss ("Permission denied", ...).
    [[nodiscard]] QString lastErrorText() const { return m_lastError; }

    static constexpr int WriteTimeoutMs = 1000;
    static constexpr int WriteTimeoutPerByteMs = 100;

private:
    void applySettings();
    [[noreturn]] void fail(const QString &text);
    void onReadyRead();
    void onError(QSerialPort::SerialPortError error);
    void loseDevice(QString reason);

    const PortMap &m_map;
    QString m_name;
    SerialSettings m_settings;
    QSerialPort m_port;
    QString m_lastError;
    bool m_delivering = false; // receive events on: open, and the device not lost
    int m_busy = 0; // inside one of our own calls into QSerialPort
    QString m_pendingLoss; // a loss reported during such a call
};

// Asks the serial driver of `fd` for low-latency mode; false when it has no such setting (a
// pseudo-terminal, a file) or refuses it.
bool RequestLowLatency(int fd);

// Line settings as QSerialPort knows them.
[[nodiscard]] QSerialPort::DataBits QtDataBits(DataBits v);
[[nodiscard]] QSerialPort::StopBits QtStopBits(StopBits v);
[[nodiscard]] QSerialPort::Parity QtParity(ParityBits v);
// RTS handshake with CTS flow is hardware, any XON/XOFF direction software, the rest none.
[[nodiscard]] QSerialPort::FlowControl QtFlowControl(const ComFlowControl &flow);
// The errno behind a QSerialPort failure: its text is the system's text for that number;
// otherwise the number that best fits the kind of failure.
[[nodiscard]] int SystemErrorNumber(QSerialPort::SerialPortError error, const QString &text);

} // namespace velmora
