// SPDX-License-Identifier: Apache-2.0
#include "TComSetupFrm.h"

#include "readers/PortList.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace velmora {

// The port is only read here. Its settings are copied into m_base, which both preselects the lists
// and later supplies the fields the dialog does not show.
TComSetupFrm::TComSetupFrm(const SerialPort &port, const PortMap &map, QWidget *parent)
    : QDialog(parent)
    , m_base(port.settings())
{
    setObjectName(QStringLiteral("TComSetupFrm"));
    setWindowTitle(QStringLiteral("Setup"));
    setModal(true);

    auto *group = new QGroupBox(QStringLiteral(" Settings "), this);
    group->setObjectName(QStringLiteral("GroupBox1"));
    auto *form = new QFormLayout(group);
    // The lists must exist before addRows, which places them through the member pointers.
    addPortList(port.port(), map);
    addLineLists();
    addRows(form);
    addButtons(group);
}

// The port list shows each entry with its device and keeps the bare COM name as the item's data.
void TComSetupFrm::addPortList(const QString &current, const PortMap &map)
{
    const QList<PortEntry> entries = PortEntries(map, SystemSerialDevices(), current);
    QStringList portTexts;
    // Stays 0 when no entry carries the current name, so the first entry is then preselected.
    int currentIndex = 0;
    for (int i = 0; i < entries.size(); ++i) {
        portTexts.append(EntryText(entries.at(i)));
        if (entries.at(i).comName == current)
            currentIndex = i;
    }
    m_port = addList(QStringLiteral("CombPort"), portTexts, currentIndex);
    for (int i = 0; i < entries.size(); ++i)
        m_port->setItemData(i, entries.at(i).comName);
}

// Each list is preselected by the numeric value of its enum, and lineSettings() casts the index
// back. The texts must therefore stand in enumerator order, starting at 0 without gaps; a text
// inserted or moved on its own would select a different setting.
void TComSetupFrm::addLineLists()
{
    m_baud = addList(QStringLiteral("CombBaudRate"), BaudRateTexts(),
                     static_cast<int>(m_base.baudRate));
    m_dataBits = addList(QStringLiteral("CombDataBits"), DataBitsTexts(),
                         static_cast<int>(m_base.dataBits));
    m_stopBits = addList(QStringLiteral("CombStopBits"), StopBitsTexts(),
                         static_cast<int>(m_base.stopBits));
    m_parity
        = addList(QStringLiteral("CombParity"), ParityTexts(), static_cast<int>(m_base.parity));
    // Flow control is a group of fields rather than one enum, so it is condensed to a single
    // choice for the list.
    m_flow = addList(QStringLiteral("CombFlowControl"), FlowControlTexts(),
                     static_cast<int>(FlowSummary(m_base.flowControl)));
}

void TComSetupFrm::addRows(QFormLayout *form)
{
    form->addRow(QStringLiteral("Port"), m_port);
    form->addRow(QStringLiteral("Baud rate"), m_baud);
    form->addRow(QStringLiteral("Data bits"), m_dataBits);
    form->addRow(QStringLiteral("Stop bits"), m_stopBits);
    form->addRow(QStringLiteral("Parity"), m_parity);
    form->addRow(QStringLiteral("Flow control"), m_flow);
}

void TComSetupFrm::addButtons(QWidget *group)
{
    auto *ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("ButtonOK"));
    ok->setDefault(true);
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("ButtonCancel"));
    // The buttons only end the dialog with a result; neither touches the port. ShowComSetup
    // applies the choices afterwards.
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(group);
    layout->addLayout(buttons);
}

// Builds a pick-only list, so the index always refers to one of the given items. The dialog is the
// first parent; the form layout moves the list into the group box when its row is added.
QComboBox *TComSetupFrm::addList(const QString &objectName, const QStringList &items, int current)
{
    auto *combo = new QComboBox(this);
    combo->setObjectName(objectName);
    combo->setEditable(false);
    combo->addItems(items);
    combo->setCurrentIndex(current);
    return combo;
}

QString TComSetupFrm::portName() const
{
    // Reads the bare name stored with the item, not the text shown. With no item selected the data
    // is invalid and the result is an empty string.
    return m_port->currentData().toString();
}

SerialSettings TComSetupFrm::lineSettings() const
{
    // Starting from the copy carries over whatever the lists do not cover; the five choices are
    // then written over it.
    SerialSettings s = m_base;
    s.baudRate = static_cast<BaudRate>(m_baud->currentIndex());
    s.dataBits = static_cast<DataBits>(m_dataBits->currentIndex());
    s.stopBits = static_cast<StopBits>(m_stopBits->currentIndex());
    s.parity = static_cast<ParityBits>(m_parity->currentIndex());
    ApplyFlowSummary(s.flowControl, static_cast<FlowControl>(m_flow->currentIndex()));
    return s;
}

void TComSetupFrm::applyTo(SerialPort &port) const
{
    const QString name = portName();
    // An empty name means nothing was selected, so the port keeps the name it has. If setPort
    // throws, the line settings are not applied either.
    if (!name.isEmpty())
        port.setPort(name);
    port.setSettings(lineSettings());
}

void ShowComSetup(QWidget *parent, SerialPort &port, const PortMap &map)
{
    // exec() blocks until the dialog closes. Escape or the window's close button counts as a
    // rejection, just like Cancel, and leaves the port untouched.
    TComSetupFrm dialog(port, map, parent);
    if (dialog.exec() != QDialog::Accepted)
        return;
    // Applied after the dialog's own event handling, so that the port's errors reach the
    // caller rather than Qt's event loop.
    dialog.applyTo(port);
}

} // namespace velmora
