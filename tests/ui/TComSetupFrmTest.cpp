// SPDX-License-Identifier: Apache-2.0
#include "ui/TComSetupFrm.h"
#include "core/Errors.h"
#include "readers/QtPrinters.h"
#include "support/FakeSerialPort.h"

#include <QApplication>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <cerrno>
#include <gtest/gtest.h>

using namespace velmora;
using namespace velmora::test;

namespace {

// Tests the serial port dialog against a fake port that records its setter calls. The dialog takes
// its first values from the port when it is built, its lists are changed as a user would, and
// applyTo or ShowComSetup writes the choices back. The fixture's port starts from unusual
// settings, so that a list left at its default would show. The cases run from the initial view
// through applying and cancelling to failures on an open port.
QStringList itemsOf(const QComboBox *combo)
{
    QStringList items;
    for (int i = 0; i < combo->count(); ++i)
        items.append(combo->itemText(i));
    return items;
}

// A dialog for a port with settings other than the defaults, on a map with two entries.
class ComSetupTest : public ::testing::Test
{
protected:
    ComSetupTest()
    {
        port.setPort("COM34");
        SerialSettings s;
        s.baudRate = BaudRate::br57600;
        s.dataBits = DataBits::dbSeven;
        s.stopBits = StopBits::sbOne5StopBits;
        s.parity = ParityBits::prEven;
        ApplyFlowSummary(s.flowControl, FlowControl::fcSoftware);
        s.flowControl.controlDTR = DtrFlowControl::dtrEnable; // kept through the dialog
        port.setSettings(s);
        // The set-up above is recorded too; without this, the tests comparing calls would see it.
        port.calls.clear();
    }
    QComboBox *combo(const TComSetupFrm &dialog, const char *name)
    {
        auto *c = dialog.findChild<QComboBox *>(QLatin1String(name));
        // A fatal assertion cannot be used in a function that returns a value, so a missing list
        // is reported and null handed on.
        EXPECT_NE(c, nullptr) << name;
        return c;
    }

    FakeSerialPort port;
    // COM34, the port's own name, is not among the entries, yet the dialog must show it as
    // current.
    PortMap map {{{"COM3", "/dev/serial/by-id/usb-reader-a"}, {"COM12", "/dev/pts/4"}}};
};

} // namespace

TEST_F(ComSetupTest, TheDialogShowsSixFixedListsStartingAtThePortsValues)
{
    TComSetupFrm dialog(port, map);
    EXPECT_EQ(dialog.objectName(), QStringLiteral("TComSetupFrm"));
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Setup"));
    const auto groups = dialog.findChildren<QGroupBox *>();
    ASSERT_EQ(groups.size(), 1);
    EXPECT_EQ(groups.first()->title(), QStringLiteral(" Settings "));

    const struct
    {
        const char *name;
        const char *label;
        QStringList items;
        const char *current;
    } lists[] = {
        {"CombPort", "Port", {}, "COM34  /dev/ttyUSB1"},
        {"CombBaudRate", "Baud rate", BaudRateTexts(), "57600"},
        {"CombDataBits", "Data bits", DataBitsTexts(), "7"},
        {"CombStopBits", "Stop bits", StopBitsTexts(), "1.5"},
        {"CombParity", "Parity", ParityTexts(), "Even"},
        {"CombFlowControl", "Flow control", FlowControlTexts(), "Software"},
    };
    auto *form = qobject_cast<QFormLayout *>(groups.first()->layout());
    ASSERT_NE(form, nullptr);
    for (const auto &l : lists) {
        SCOPED_TRACE(l.name);
        QComboBox *c = combo(dialog, l.name);
        ASSERT_NE(c, nullptr);
        EXPECT_FALSE(c->isEditable());
        EXPECT_EQ(c->currentText(), QLatin1String(l.current));
        // CombPort has no fixed list here, so just its current text and one mapped entry are
        // checked.
        if (!l.items.isEmpty()) {
            EXPECT_EQ(itemsOf(c), l.items);
        }
        auto *label = qobject_cast<QLabel *>(form->labelForField(c));
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->text(), QLatin1String(l.label));
    }
    EXPECT_TRUE(
        itemsOf(combo(dialog, "CombPort")).contains("COM3  /dev/serial/by-id/usb-reader-a"));

    QPushButton *ok = dialog.findChild<QPushButton *>("ButtonOK");
    QPushButton *cancel = dialog.findChild<QPushButton *>("ButtonCancel");
    ASSERT_NE(ok, nullptr);
    ASSERT_NE(cancel, nullptr);
    EXPECT_EQ(ok->text(), QStringLiteral("OK"));
    EXPECT_TRUE(ok->isDefault());
    EXPECT_EQ(cancel->text(), QStringLiteral("Cancel"));
}

TEST_F(ComSetupTest, OkAppliesTheNameFirstThenTheLineSettingsInOneStep)
{
    TComSetupFrm dialog(port, map);
    QComboBox *ports = combo(dialog, "CombPort");
    // The whole item text is needed: name, two spaces and device. No match gives -1, which would
    // leave the list without a selection.
    ports->setCurrentIndex(ports->findText("COM12  /dev/pts/4"));
    combo(dialog, "CombBaudRate")->setCurrentIndex(combo(dialog, "CombBaudRate")->findText("9600"));
    // Chosen by position: the results below show index 3 as eight data bits, 2 as two stop bits,
    // and 0 as no parity and as hardware flow control.
    combo(dialog, "CombDataBits")->setCurrentIndex(3);
    combo(dialog, "CombStopBits")->setCurrentIndex(2);
    combo(dialog, "CombParity")->setCurrentIndex(0);
    combo(dialog, "CombFlowControl")->setCurrentIndex(0);

    dialog.findChild<QPushButton *>("ButtonOK")->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    // The click closes the dialog with Accepted; the write to the port is this separate call.
    dialog.applyTo(port);

    // Comparing the whole list fixes the order and also that each setter ran once.
    EXPECT_EQ(port.calls, QStringList({"setPort COM12", "setSettings"}));
    EXPECT_EQ(port.port(), QStringLiteral("COM12"));
    const SerialSettings s = port.settings();
    EXPECT_EQ(s.baudRate, BaudRate::br9600);
    EXPECT_EQ(s.dataBits, DataBits::dbEight);
    EXPECT_EQ(s.stopBits, StopBits::sbTwoStopBits);
    EXPECT_EQ(s.parity, ParityBits::prNone);
    EXPECT_EQ(FlowSummary(s.flowControl), FlowControl::fcHardware);
    // No list of the dialog offers DTR, so it must survive the change from software to hardware
    // flow control.
    EXPECT_EQ(s.flowControl.controlDTR, DtrFlowControl::dtrEnable);
}

TEST_F(ComSetupTest, CustomFlowControlLeavesTheFieldsAsTheyAre)
{
    SerialSettings s = port.settings();
    s.flowControl.controlRTS = RtsFlowControl::rtsToggle; // derives as Custom
    port.setSettings(s);
    TComSetupFrm dialog(port, map);
    EXPECT_EQ(combo(dialog, "CombFlowControl")->currentText(), QStringLiteral("Custom"));
    EXPECT_EQ(dialog.lineSettings().flowControl, s.flowControl);
}

TEST_F(ComSetupTest, ShowComSetupAppliesOnOkAndChangesNothingOnCancel)
{
    const auto answer = [](const char *button, const char *baud) {
        // Queued before ShowComSetup is called: the timer fires inside the modal dialog's own
        // event loop, when activeModalWidget can find it. Calling answer afterwards would leave
        // the dialog waiting.
        QTimer::singleShot(0, [=] {
            auto *dialog = qobject_cast<TComSetupFrm *>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            auto *b = dialog->findChild<QComboBox *>("CombBaudRate");
            b->setCurrentIndex(b->findText(baud));
            dialog->findChild<QPushButton *>(button)->click();
        });
    };

    answer("ButtonCancel", "110");
    ShowComSetup(nullptr, port, map);
    EXPECT_TRUE(port.calls.isEmpty());
    EXPECT_EQ(port.settings().baudRate, BaudRate::br57600);

    answer("ButtonOK", "110");
    ShowComSetup(nullptr, port, map);
    EXPECT_EQ(port.settings().baudRate, BaudRate::br110);
    EXPECT_EQ(port.port(), QStringLiteral("COM34"));
}

TEST_F(ComSetupTest, ErrorsOfTheOpenPortReachTheCaller)
{
    port.open();
    // The first open must succeed, and the one under the new name fail with ENOENT.
    port.missing = {"COM12"};
    TComSetupFrm dialog(port, map);
    QComboBox *ports = combo(dialog, "CombPort");
    ports->setCurrentIndex(ports->findText("COM12  /dev/pts/4"));
    try {
        dialog.applyTo(port);
        ADD_FAILURE() << "applied";
    } catch (const ComPortError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Unable to open com port (Error: %1)").arg(ENOENT));
    }
    EXPECT_FALSE(port.isOpen());

    // A refused line setting on an open port.
    port.missing.clear();
    port.setPort("COM34");
    port.open();
    // Set after open, so that the refusal meets applyTo and not the preparation.
    port.settingsErrno = EINVAL;
    // A new dialog, since the first still has COM12 selected; this one starts at COM34, so the
    // line settings are what fails.
    TComSetupFrm again(port, map);
    EXPECT_THROW(again.applyTo(port), ComPortError);
}
