#pragma once

#include "PortMap.h"
#include "SerialPort.h"

#include <QDialog>
#include <QList>
#include <QStringList>

class QComboBox;

namespace velmora {

// The settings dialog of one reader port: port name and the five line settings.
class TComSetupFrm : public QDialog
{
    Q_OBJECT
public:
    struct PortEntry
    {
        QString comName;
        QString device; // empty when the name has none
        bool operator==(const PortEntry &) const = default;
    };

    TComSetupFrm(const SerialPort &port, const PortMap &map, QWidget *parent = nullptr);

    // The choices as they stand; the line settings keep the port's other flow-control fields.
    [[nodiscard]] QString portName() const;
    [[nodiscard]] SerialSettings lineSettings() const;

    // New name first (an open port is reopened under it), then the line settings in one step.
    // Raises the port's errors.
    void applyTo(SerialPort &port) const;

    // The port list: the system's serial devices and the "devices" entries under their COM
    // names, sorted by name (COM2 before COM10), the current name added when missing.
    [[nodiscard]] static QList<PortEntry>
    PortEntries(const PortMap &map, const QStringList &systemDevices, const QString &currentName);
    // What the port list shows for an entry, e.g. "COM33  /dev/ttyUSB0".
    [[nodiscard]] static QString EntryText(const PortEntry &entry);

private:
    QComboBox *addList(const QString &objectName, const QStringList &items, int current);

    SerialSettings m_base;
    QComboBox *m_port = nullptr;
    QComboBox *m_baud = nullptr;
    QComboBox *m_dataBits = nullptr;
    QComboBox *m_stopBits = nullptr;
    QComboBox *m_parity = nullptr;
    QComboBox *m_flow = nullptr;
};

// Shows the dialog modally; on OK applies the choices (errors raised to the caller).
// Returns whether OK was chosen.
bool ShowComSetup(QWidget *parent, SerialPort &port, const PortMap &map);

} // namespace velmora
