// SPDX-License-Identifier: Apache-2.0
#include "FakeSerialPort.h"

#include "core/Errors.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace velmora::test {

// Plays a serial port in memory. Calls that change its state are logged in `calls` and then either
// take effect or throw ComPortError with the code the test has set. Incoming bytes collect in
// `pending`: receive() adds them and, on an open port, announces them through onRxChar, and read()
// takes them from the front.
FakeSerialPort::FakeSerialPort(QString name)
    : m_name(std::move(name))
{
}

void FakeSerialPort::setPort(const QString &name)
{
    calls.append(QStringLiteral("setPort ") + name);
    if (name == m_name)
        return;
    if (!m_open) {
        m_name = name;
        return;
    }
    // If close() throws, the old name stays and the port is still open; if open() throws, the port
    // is left closed under the new name.
    close();
    m_name = name;
    open();
}

void FakeSerialPort::setSettings(const SerialSettings &settings)
{
    // A closed port stores settings without this check; a refusal keeps the old ones.
    if (m_open && settingsErrno != 0) {
        calls.append(QStringLiteral("setSettings failed"));
        throw ComPortError(QStringLiteral("SetCommState function failed"), settingsErrno);
    }
    calls.append(QStringLiteral("setSettings"));
    m_settings = settings;
}

void FakeSerialPort::open()
{
    if (m_open)
        return;
    // `missing` wins over `openErrno`, which may be unset.
    const int e = missing.contains(m_name) ? ENOENT : openErrno ? openErrno(m_name) : 0;
    if (e != 0) {
        calls.append(QStringLiteral("open failed"));
        throw ComPortError(QStringLiteral("Unable to open com port"), e);
    }
    calls.append(QStringLiteral("open"));
    m_open = true;
}

void FakeSerialPort::close()
{
    if (!m_open)
        return;
    // Thrown before m_open changes, so the port stays open and close() can be tried again.
    if (closeErrno != 0) {
        calls.append(QStringLiteral("close failed"));
        throw ComPortError(QStringLiteral("PurgeComm function failed"), closeErrno);
    }
    calls.append(QStringLiteral("close"));
    m_open = false;
}

void FakeSerialPort::write(const QByteArray &bytes)
{
    // The first cause that applies decides: closed, then unwritable name, then `writeErrno`.
    const int e = !m_open ? EBADF : unwritable.contains(m_name) ? EIO : writeErrno;
    if (e != 0) {
        calls.append(QStringLiteral("write failed"));
        throw ComPortError(QStringLiteral("WriteFile function failed"), e);
    }
    calls.append(QStringLiteral("write ") + QString::fromLatin1(bytes));
    written += bytes;
}

qint64 FakeSerialPort::read(char *data, qint64 maxSize)
{
    if (readErrno != 0)
        throw ComPortError(QStringLiteral("ReadFile function failed"), readErrno);
    const qint64 n = std::min<qint64>(maxSize, pending.size());
    std::memcpy(data, pending.constData(), static_cast<size_t>(n));
    pending.remove(0, n);
    return n;
}

void FakeSerialPort::receive(const QByteArray &bytes)
{
    pending += bytes;
    // Announces the whole queue, not just the new bytes: 2 bytes joining 3 unread ones give 5.
    if (m_open && onRxChar && !pending.isEmpty())
        onRxChar(static_cast<int>(pending.size()));
}

void FakeSerialPort::receivePending()
{
    // Emptied before receive() runs the handler, so a nested call can't queue the same bytes
    // twice.
    if (m_open && !unannounced.isEmpty())
        receive(std::exchange(unannounced, QByteArray()));
}

void FakeSerialPort::lose(const QString &reason)
{
    // Cleared first, so the onLost handler already sees a closed port and may reopen it.
    m_open = false;
    calls.append(QStringLiteral("lost"));
    if (onLost)
        onLost(reason);
}

} // namespace velmora::test
