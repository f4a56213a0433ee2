// SPDX-License-Identifier: Apache-2.0
#include "ReaderPorts.h"

#include "core/Errors.h"
#include "core/TextConversion.h"

namespace velmora {

namespace {

const QString SwitchedOff = QStringLiteral("COM0");

// Why a port cannot be used, with the device it stands for when it has one.
QString problemText(const SerialPort &port, const QString &reason)
{
    const QString device = port.devicePath();
    return device.isEmpty() ? reason : device + QStringLiteral(": ") + reason;
}

// A port that cannot be opened: the system's reason.
QString failureReason(const SerialPort &port, const std::exception &error)
{
    QString reason;
    if (const auto *com = dynamic_cast<const ComPortError *>(&error))
        reason = qt_error_string(com->code());
    else if (const auto *v = dynamic_cast<const VelmoraError *>(&error))
        reason = v->message();
    else
        reason = QString::fromLocal8Bit(error.what());
    return problemText(port, reason);
}

} // namespace

ReaderPorts::ReaderPorts(AppState &state, Display &display, SlotArray<SerialPort *> ports,
                         QObject *parent)
    : QObject(parent)
    , m_state(state)
    , m_display(display)
    , m_ports(ports)
    , m_retry(this)
{
    m_retry.setObjectName(QStringLiteral("retryTimer"));
    m_retry.setInterval(RetryIntervalMs);
    connect(&m_retry, &QTimer::timeout, this, &ReaderPorts::retryLostPorts);
    for (int n = 1; n <= AppState::SlotCount; ++n) {
        port(n).onLost = [this, n](const QString &reason) { portLost(n, reason); };
    }
}

// Either way no retry is pending and no slot counts as lost.
void ReaderPorts::setConnected(bool connected)
{
    m_retry.stop();
    m_lost.fill(false);
    m_state.connected = connected;
}

void ReaderPorts::connectAll()
{
    setConnected(true);

    for (int n = 1; n <= AppState::SlotCount; ++n) {
        Trfid &r = m_state.readers[n];
        SerialPort &p = port(n);
        r.status = SlotClosed;
        r.deviceLost = false;
        r.portNumber = 0;
        const QString name = p.port();
        if (name == SwitchedOff) {
            r.status = SlotOff;
            m_display.showSlotProblem(n, QString());
            continue;
        }
        // The data model's conversion of the name, not PortMap::ComNumber (the one reading of a
        // COM number everywhere else): not guarded, so a name like "COMX" ends the connect here
        // with the conversion's error, as it always has.
        r.portNumber = StrToInt(name.mid(3, 99));
        try {
            p.close();
            openSlot(n);
        } catch (const std::exception &e) {
            r.status = SlotError;
            m_display.showSlotProblem(n, failureReason(p, e));
        }
    }

    for (int n = 1; n <= AppState::SlotCount; ++n)
        showLink(n);
}

void ReaderPorts::disconnectAll()
{
    setConnected(false);

    for (int n = 1; n <= AppState::SlotCount; ++n) {
        Trfid &r = m_state.readers[n];
        // A lost device's slot is left alone: its port is closed already and the presence it
        // held still closes at its time-out.
        if (r.status != SlotOpen)
            continue;
        try {
            port(n).close();
            r.status = SlotClosed;
        } catch (const std::exception &) {
            // Stays open as far as the slot is concerned.
        }
    }
}

void ReaderPorts::scanPorts()
{
    SerialPort &p = port(1);
    const QString remembered = p.port();
    m_scanning = true;
    for (int n = 1; n <= 256; ++n) {
        const QString name = QStringLiteral("COM%1").arg(n);
        try {
            p.setPort(name);
            p.open();
            p.write(QByteArrayLiteral("0"));
            m_display.appendLogLine(name + QStringLiteral(" OK"));
            p.close();
        } catch (const std::exception &) {
            // This number is left out of the list.
        }
    }
    m_scanning = false;
    p.setPort(remembered);
}

void ReaderPorts::openSlot(int slot)
{
    SerialPort &p = port(slot);
    p.open();
    m_display.appendLogLine(QStringLiteral("ComPort%1 Port = %2").arg(slot).arg(p.port()));
    m_state.readers[slot].status = SlotOpen;
    m_state.readers[slot].deviceLost = false;
    m_state.readers[slot].sync.footing = FrameSync::Footing::Opened;
    m_display.showSlotProblem(slot, QString());
}

void ReaderPorts::showLink(int slot)
{
    const Trfid &r = m_state.readers[slot];
    m_display.showSlotLink(slot, r.status, QStringLiteral("COM%1").arg(r.portNumber));
}

void ReaderPorts::portLost(int slot, const QString &reason)
{
    // The scan borrows port 1 under other names; a loss there says nothing about the slot.
    if (m_scanning || !m_state.connected)
        return;
    Trfid &r = m_state.readers[slot];
    if (r.status != SlotOpen)
        return;
    r.status = SlotError;
    r.deviceLost = true;
    m_lost[static_cast<size_t>(slot)] = true;
    showLink(slot);
    m_display.showSlotProblem(slot, problemText(port(slot), reason));
    if (!m_retry.isActive())
        m_retry.start();
}

void ReaderPorts::retryLostPorts()
{
    if (!m_state.connected) {
        m_retry.stop();
        return;
    }
    bool stillLost = false;
    for (int n = 1; n <= AppState::SlotCount; ++n) {
        if (!m_lost[static_cast<size_t>(n)])
            continue;
        try {
            openSlot(n);
            m_lost[static_cast<size_t>(n)] = false;
            showLink(n);
        } catch (const std::exception &e) {
            stillLost = true;
            m_display.showSlotProblem(n, failureReason(port(n), e));
        }
    }
    if (!stillLost)
        m_retry.stop();
}

} // namespace velmora
