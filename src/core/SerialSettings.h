// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QString>
#include <QStringList>

namespace velmora {

// Serial line settings of a reader port and their text forms (settings file, settings dialog).
enum class BaudRate {
    brCustom, br110, br300, br600, br1200, br2400, br4800, br9600, br14400, br19200, br38400,
    br56000, br57600, br115200, br128000, br256000
};
enum class DataBits { dbFive, dbSix, dbSeven, dbEight };
enum class StopBits { sbOneStopBit, sbOne5StopBits, sbTwoStopBits };
enum class ParityBits { prNone, prOdd, prEven, prMark, prSpace };
enum class FlowControl { fcHardware, fcSoftware, fcNone, fcCustom };
enum class RtsFlowControl { rtsDisable, rtsEnable, rtsHandshake, rtsToggle };
enum class DtrFlowControl { dtrDisable, dtrEnable, dtrHandshake };

struct ComFlowControl
{
    RtsFlowControl controlRTS = RtsFlowControl::rtsHandshake;
    bool outCTSFlow = true;
    bool xonXoffIn = false;
    bool xonXoffOut = false;
    // Kept at their design values; never stored in the settings file.
    DtrFlowControl controlDTR = DtrFlowControl::dtrDisable;
    bool outDSRFlow = false;
    bool dsrSensitivity = false;
    bool txContinueOnXoff = false;
    char xonChar = 17;
    char xoffChar = 19;

    bool operator==(const ComFlowControl &) const = default;
};

struct SerialSettings
{
    BaudRate baudRate = BaudRate::br19200;
    DataBits dataBits = DataBits::dbEight;
    StopBits stopBits = StopBits::sbTwoStopBits;
    ParityBits parity = ParityBits::prNone;
    ComFlowControl flowControl;

    bool operator==(const SerialSettings &) const = default;
};

// A port's name with its line settings, as the settings file and the dialog hand them around.
struct PortConfig
{
    QString portName;
    SerialSettings line;

    bool operator==(const PortConfig &) const = default;
};

// Text forms in table order.
[[nodiscard]] const QStringList &BaudRateTexts();
[[nodiscard]] const QStringList &DataBitsTexts();
[[nodiscard]] const QStringList &StopBitsTexts();
[[nodiscard]] const QStringList &ParityTexts();
[[nodiscard]] const QStringList &FlowControlTexts();

[[nodiscard]] QString ToText(BaudRate v);
[[nodiscard]] QString ToText(DataBits v);
[[nodiscard]] QString ToText(StopBits v);
[[nodiscard]] QString ToText(ParityBits v);
[[nodiscard]] QString ToText(FlowControl v);

// Upper-case exact comparison in table order; unrecognised text gives the fallback value
// (9600, 8, 1, None, Custom). Blanks are not removed.
[[nodiscard]] BaudRate BaudRateFromText(const QString &text);
[[nodiscard]] DataBits DataBitsFromText(const QString &text);
[[nodiscard]] StopBits StopBitsFromText(const QString &text);
[[nodiscard]] ParityBits ParityFromText(const QString &text);
[[nodiscard]] FlowControl FlowControlFromText(const QString &text);

// Bits per second; the custom rate is 9600 in this program.
[[nodiscard]] int BaudRateValue(BaudRate v);

[[nodiscard]] FlowControl FlowSummary(const ComFlowControl &flow);
void ApplyFlowSummary(ComFlowControl &flow, FlowControl summary);

} // namespace velmora
