#include "ReaderPorts.h"

#include "core/Errors.h"
#include "core/TextConversion.h"

namespace velmora {

namespace {

const QString SwitchedOff = QStringLiteral("COM0");

// What the slot label's tool tip says when a port cannot be opened: the system's reason.
QString failureReason(const SerialPort &port, const std::exception &error)
{
    QString reason;
    if (const auto *com = dynamic_cast<const ComPortError *>(&error))
        reason = qt_error_string(com->code());
    else if (const auto *v = dynamic_cast<const VelmoraError *>(&error))
        reason = v->message();
    else
        reason = QString::fromLocal8Bit(error.what());
    const QString device = port.devicePath();
    return device.isEmpty() ? reason : device + QStringLiteral(": ") + reason;
}

} // namespace

ReaderPorts::ReaderPorts(AppState &state, Display &display, std::array<SerialPort *, 9> ports,
                         std::function<void(bool)> setFlushTimer, QObject *parent)
    : QObject(parent)
    , m_state(state)
    , m_display(display)
    , m_ports(ports)
    , m_setFlushTimer(std::move(setFlushTimer))
    , m_retry(this)
{
    m_retry.setObjectName(QStringLiteral("retryTimer"));
    m_retry.setInterval(RetryIntervalMs);
    connect(&m_retry, &QTimer::timeout, this, &ReaderPorts::retryLostPorts);
    for (int n = 1; n <= AppState::SlotCount; ++n) {
        port(n).onLost = [this, n](const QString &reason) { portLost(n, reason); };
    }
}

void ReaderPorts::ConnectCOMS()
{
    m_retry.stop();
    m_lost.fill(false);
    m_setFlushTimer(true);
    m_state.connected = true;

    for (int n = 1; n <= AppState::SlotCount; ++n) {
        Trfid &r = m_state.readers[n];
        SerialPort &p = port(n);
        r.status = SlotClosed;
        r.portNumber = 0;
        const QString name = p.port();
        if (name == SwitchedOff) {
            r.status = SlotOff;
            m_display.setSlotToolTip(n, QString());
            continue;
        }
        // Not guarded: a name like "COMX" ends the connect here.
        r.portNumber = StrToInt(name.mid(3, 99));
        try {
            p.close();
            openSlot(n);
        } catch (const std::exception &e) {
            r.status = SlotError;
            m_display.setSlotToolTip(n, failureReason(p, e));
        }
    }

    for (int n = 1; n <= AppState::SlotCount; ++n)
        refreshSlot(n);
}

void ReaderPorts::DisconnectCOMS()
{
    m_retry.stop();
    m_lost.fill(false);
    m_setFlushTimer(false);
    m_state.connected = false;

    for (int n = 1; n <= AppState::SlotCount; ++n) {
        Trfid &r = m_state.readers[n];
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

void ReaderPorts::Test1Click()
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
    m_display.setSlotToolTip(slot, QString());
}

void ReaderPorts::refreshSlot(int slot)
{
    const Trfid &r = m_state.readers[slot];
    const QString com = QStringLiteral("COM%1").arg(r.portNumber);
    switch (r.status) {
    case SlotOpen:
        m_display.setSlotLabel(slot, QString(), Colour::Green, Colour::Black);
        m_display.setReaderCell(0, slot, com);
        break;
    case SlotOff:
        m_display.setSlotLabel(slot, com + QStringLiteral(" OFF"), Colour::Gray, Colour::White);
        m_display.setReaderCell(0, slot, QStringLiteral("-"));
        break;
    case SlotError:
        m_display.setSlotLabel(slot, com + QStringLiteral(" Error"), Colour::Maroon, Colour::White);
        m_display.setReaderCell(0, slot, QStringLiteral("error"));
        break;
    default:
        break;
    }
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
    m_lost[static_cast<size_t>(slot)] = true;
    refreshSlot(slot);
    const QString device = port(slot).devicePath();
    m_display.setSlotToolTip(slot,
                             device.isEmpty() ? reason : device + QStringLiteral(": ") + reason);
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
            refreshSlot(n);
        } catch (const std::exception &e) {
            stillLost = true;
            m_display.setSlotToolTip(n, failureReason(port(n), e));
        }
    }
    if (!stillLost)
        m_retry.stop();
}

} // namespace velmora
