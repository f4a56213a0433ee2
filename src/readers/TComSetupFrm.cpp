/*
 * Lets the user choose a serial port's COM name and line settings in a modal dialog, and hands the
 * choice to the port only after OK. The constructor fills the lists from the port's present state,
 * merging configured names with the devices the system reports. Each line-setting list relies on
 * its row number being the enum's value, both when a row is preselected and when it is read back.
 * ShowComSetup ties the steps together: build, run, then apply to the same port.
 */
#include "TComSetupFrm.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSerialPortInfo>
#include <QVBoxLayout>
#include <algorithm>

namespace velmora {

namespace {

// Orders COM names by their number where both have one, otherwise as text.
bool comNameLess(const QString &a, const QString &b)
{
    // The number decides first, so COM2 comes before COM10. Names without one go after all COM
    // names, and text order settles the rest, including equal numbers such as COM1 and COM01.
    bool okA = false;
    bool okB = false;
    const int na = a.mid(3).toInt(&okA);
    const int nb = b.mid(3).toInt(&okB);
    const bool comA = okA && a.startsWith(QLatin1String("COM"), Qt::CaseInsensitive);
    const bool comB = okB && b.startsWith(QLatin1String("COM"), Qt::CaseInsensitive);
    if (comA && comB && na != nb)
        return na < nb;
    if (comA != comB)
        return comA;
    return a < b;
}

} // namespace

// Merges three sources, in order of precedence. With COM3 configured as /dev/ttyACM0, the system
// reporting /dev/ttyACM0 and /dev/ttyUSB0, and COM5 as the current name, the result is COM3
// /dev/ttyACM0, COM5 /dev/ttyS4, COM33 /dev/ttyUSB0.
QList<TComSetupFrm::PortEntry> TComSetupFrm::PortEntries(const PortMap &map,
                                                         const QStringList &systemDevices,
                                                         const QString &currentName)
{
    QList<PortEntry> entries;
    // The first entry under a name stays and later ones are dropped, whatever their case.
    // Configured entries are therefore added before the system's devices.
    auto add = [&entries](const QString &com, const QString &device) {
        for (const PortEntry &e : entries) {
            if (e.comName.compare(com, Qt::CaseInsensitive) == 0)
                return;
        }
        entries.append({com, device});
    };
    for (auto it = map.devices().cbegin(); it != map.devices().cend(); ++it)
        add(it.key(), it.value());
    for (const QString &device : systemDevices) {
        // A device that no COM name leads to is left out, since the port is chosen by name.
        if (const auto com = map.comNameFor(device))
            add(*com, device);
    }
    // Case counts here, unlike in add, because the constructor finds the row to preselect by exact
    // comparison. A current name "com3" thus gets its own row beside "COM3".
    const bool listed = std::any_of(entries.cbegin(), entries.cend(),
                                    [&](const PortEntry &e) { return e.comName == currentName; });
    // A name that resolves to no device is still listed, with an empty path, so that opening the
    // dialog and pressing OK does not change the port.
    if (!listed && !currentName.isEmpty())
        entries.append({currentName, map.deviceFor(currentName).value_or(QString())});
    std::stable_sort(entries.begin(), entries.end(), [](const PortEntry &a, const PortEntry &b) {
        return comNameLess(a.comName, b.comName);
    });
    return entries;
}

QString TComSetupFrm::EntryText(const PortEntry &entry)
{
    return entry.device.isEmpty() ? entry.comName
                                  : entry.comName + QStringLiteral("  ") + entry.device;
}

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

    QStringList devices;
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts())
        devices.append(info.systemLocation());
    const QString current = port.port();
    const QList<PortEntry> entries = PortEntries(map, devices, current);
    QStringList portTexts;
    // Row 0 is the fallback, used when the current name is empty and so matches no entry.
    int currentIndex = 0;
    for (int i = 0; i < entries.size(); ++i) {
        portTexts.append(EntryText(entries.at(i)));
        if (entries.at(i).comName == current)
            currentIndex = i;
    }
    m_port = addList(QStringLiteral("CombPort"), portTexts, currentIndex);
    // The row's text may include the device path, so the bare COM name is stored with it for
    // portName to return.
    for (int i = 0; i < entries.size(); ++i)
        m_port->setItemData(i, entries.at(i).comName);
    // The enum value serves as the row number here and in the lists below, so the texts must keep
    // the order of their enum.
    m_baud = addList(QStringLiteral("CombBaudRate"), BaudRateTexts(),
                     static_cast<int>(m_base.baudRate));
    m_dataBits = addList(QStringLiteral("CombDataBits"), DataBitsTexts(),
                         static_cast<int>(m_base.dataBits));
    m_stopBits = addList(QStringLiteral("CombStopBits"), StopBitsTexts(),
                         static_cast<int>(m_base.stopBits));
    m_parity
        = addList(QStringLiteral("CombParity"), ParityTexts(), static_cast<int>(m_base.parity));
    m_flow = addList(QStringLiteral("CombFlowControl"), FlowControlTexts(),
                     static_cast<int>(FlowSummary(m_base.flowControl)));

    form->addRow(QStringLiteral("Port"), m_port);
    form->addRow(QStringLiteral("Baud rate"), m_baud);
    form->addRow(QStringLiteral("Data bits"), m_dataBits);
    form->addRow(QStringLiteral("Stop bits"), m_stopBits);
    form->addRow(QStringLiteral("Parity"), m_parity);
    form->addRow(QStringLiteral("Flow control"), m_flow);

    auto *ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("ButtonOK"));
    ok->setDefault(true);
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("ButtonCancel"));
    // Both buttons only end exec() with a result; the port is not touched from here.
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

QComboBox *TComSetupFrm::addList(const QString &objectName, const QStringList &items, int current)
{
    auto *combo = new QComboBox(this);
    combo->setObjectName(objectName);
    // Only listed rows can be picked, which keeps the row number usable as an enum value.
    combo->setEditable(false);
    combo->addItems(items);
    combo->setCurrentIndex(current);
    return combo;
}

QString TComSetupFrm::portName() const
{
    // With no entries there is no current row, and the result is an empty string.
    return m_port->currentData().toString();
}

SerialSettings TComSetupFrm::lineSettings() const
{
    // Starts from the settings read at construction, so fields that have no list in the dialog
    // keep their values.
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
    // An empty name means nothing could be chosen, and the port keeps the one it has.
    if (!name.isEmpty())
        port.setPort(name);
    // Comes after the name, so on an open port the settings are applied to the newly chosen
    // device. If setPort throws, this line is not reached and the old settings remain.
    port.setSettings(lineSettings());
}

bool ShowComSetup(QWidget *parent, SerialPort &port, const PortMap &map)
{
    TComSetupFrm dialog(port, map, parent);
    // Cancelling leaves the port as it was.
    if (dialog.exec() != QDialog::Accepted)
        return false;
    // Applied after the dialog's own event handling, so that the port's errors reach the
    // caller rather than Qt's event loop.
    dialog.applyTo(port);
    // True means the choice was applied without an error; a refused port or setting leaves by
    // exception instead.
    return true;
}

} // namespace velmora
