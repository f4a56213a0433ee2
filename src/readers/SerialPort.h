// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "core/ByteSource.h"
#include "core/SerialSettings.h"

#include <QByteArray>
#include <QString>
#include <functional>

namespace velmora {

// One reader port as the program relies on it. Failures raise ComPortError
// ("<text> (Error: <code>)" with the system's error number).
class SerialPort : public ByteSource
{
public:
    // COM name, e.g. "COM3". Setting the name it has (same case) does nothing; on an open
    // port the port is closed and opened under the new name, and stays closed if that fails.
    [[nodiscard]] virtual QString port() const = 0;
    virtual void setPort(const QString &name) = 0;

    // Stored while closed, applied at the next open; applied at once on an open port
    // ("SetCommState function failed" when refused).
    [[nodiscard]] virtual SerialSettings settings() const = 0;
    virtual void setSettings(const SerialSettings &settings) = 0;

    [[nodiscard]] virtual bool isOpen() const = 0;
    // Does nothing when open. "Unable to open com port" when the device cannot be opened.
    virtual void open() = 0;
    // Does nothing when closed.
    virtual void close() = 0;
    // Sends the bytes, waiting at most the write time-out (a time-out is no error).
    virtual void write(const QByteArray &bytes) = 0;
    [[nodiscard]] virtual qint64 bytesAvailable() const = 0;
    // Takes in, now, bytes the device has already delivered but no receive event has announced
    // yet (the event loop was held up), and announces them through onRxChar before returning.
    // Never waits.
    virtual void receivePending() = 0;
    // The device path the COM name resolves to (for messages and the dialog).
    [[nodiscard]] virtual QString devicePath() const = 0;

    // Receive event: bytes are waiting (count >= 1). Delivered on the GUI thread. It must not
    // throw: what a failed read means is the handler's to decide.
    std::function<void(int count)> onRxChar;
    // The device went away while open (unplugged, other end of a pty closed). The port is
    // already closed when this is called; `reason` is the system's text.
    std::function<void(const QString &reason)> onLost;
};

} // namespace velmora
