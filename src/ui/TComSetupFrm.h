// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "readers/PortMap.h"
#include "readers/SerialPort.h"

#include <QDialog>
#include <QStringList>

class QComboBox;
class QFormLayout;

namespace velmora {

// The settings dialog of one reader port: port name and the five line settings.
class TComSetupFrm : public QDialog
{
    Q_OBJECT
public:
    TComSetupFrm(const SerialPort &port, const PortMap &map, QWidget *parent = nullptr);

    // The choices as they stand; the line settings keep the port's other flow-control fields.
    [[nodiscard]] QString portName() const;
    [[nodiscard]] SerialSettings lineSettings() const;

    // New name first (an open port is reopened under it), then the line settings in one step.
    // Raises the port's errors.
    void applyTo(SerialPort &port) const;

private:
    void addPortList(const QString &current, const PortMap &map);
    void addLineLists();
    void addRows(QFormLayout *form);
    void addButtons(QWidget *group);
    QComboBox *addList(const QString &objectName, const QStringList &items, int current);

    SerialSettings m_base;
    QComboBox *m_port = nullptr;
    QComboBox *m_baud = nullptr;
    QComboBox *m_dataBits = nullptr;
    QComboBox *m_stopBits = nullptr;
    QComboBox *m_parity = nullptr;
    QComboBox *m_flow = nullptr;
};

// Shows the dialog modally; on OK applies the choices (errors raised to the caller). Cancel
// changes nothing.
void ShowComSetup(QWidget *parent, SerialPort &port, const PortMap &map);

} // namespace velmora
