// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "SerialPort.h"
#include "core/AppState.h"
#include "core/Display.h"

#include <QObject>
#include <QTimer>

namespace velmora {

// Connects, disconnects and scans the eight reader ports and shows each slot's link state.
class ReaderPorts : public QObject
{
    Q_OBJECT
public:
    static constexpr int RetryIntervalMs = 2000;

    // ports[1..8]; ports[0] unused.
    ReaderPorts(AppState &state, Display &display, SlotArray<SerialPort *> ports,
                QObject *parent = nullptr);

    void connectAll();
    void disconnectAll();
    // Tries COM1 to COM256 on port 1 and logs the names that open.
    void scanPorts();

    SerialPort &port(int slot) { return *m_ports.at(static_cast<size_t>(slot)); }

private:
    void setConnected(bool connected);
    void showLink(int slot);
    void openSlot(int slot); // raises the port's error
    void portLost(int slot, const QString &reason);
    // One retry tick (also driven directly by tests).
    Q_INVOKABLE void retryLostPorts();

    AppState &m_state;
    Display &m_display;
    SlotArray<SerialPort *> m_ports;
    QTimer m_retry; // objectName "retryTimer"
    SlotArray<bool> m_lost {}; // slots whose device went away while connected
    bool m_scanning = false;
};

} // namespace velmora
