// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "readers/SerialPort.h"

#include <QByteArray>
#include <QSet>
#include <QStringList>
#include <functional>

namespace velmora::test {

// A reader port that records what is done to it. Opening fails with ENOENT for names in
// `missing` (exact case) or with what `openErrno` returns; writing fails under the names in
// `unwritable`; close, write and read fail when told.
class FakeSerialPort final : public SerialPort
{
public:
    explicit FakeSerialPort(QString name = QStringLiteral("COM1"));

    QString port() const override { return m_name; }
    void setPort(const QString &name) override;
    SerialSettings settings() const override { return m_settings; }
    void setSettings(const SerialSettings &settings) override;
    bool isOpen() const override { return m_open; }
    void open() override;
    void close() override;
    void write(const QByteArray &bytes) override;
    qint64 read(char *data, qint64 maxSize) override;
    qint64 bytesAvailable() const override { return pending.size(); }
    QString devicePath() const override { return device; }

    // The reader sends bytes: queued and announced through onRxChar.
    void receive(const QByteArray &bytes);
    // Bytes the device holds that no receive event has announced yet (a held-up event loop);
    // receivePending takes them in.
    QByteArray unannounced;
    void receivePending() override;
    // The device goes away: the port closes and reports the loss.
    void lose(const QString &reason = QStringLiteral("Input/output error"));

    // Calls in order: "setPort COM3", "setSettings", "open", "close", "write 0", failures
    // marked with " failed".
    QStringList calls;
    QSet<QString> missing;
    QSet<QString> unwritable;
    std::function<int(const QString &name)> openErrno; // 0: opens
    int closeErrno = 0;
    int writeErrno = 0;
    int readErrno = 0;
    int settingsErrno = 0; // refuses line settings on an open port
    QString device;
    QByteArray pending;
    QByteArray written;

private:
    QString m_name;
    SerialSettings m_settings;
    bool m_open = false;
};

} // namespace velmora::test
