// SPDX-License-Identifier: Apache-2.0
#include "SerialSettings.h"

namespace velmora {

// Converts serial line settings between enum values and their texts, and sums up the separate flow
// control fields as one choice. Each table lists its texts in the order of the enumerators, so a
// value's number is its index: ToText looks up by it, and fromText casts a found index back.
// Reordering a table or its enum alone would therefore change what saved texts mean.
const QStringList &BaudRateTexts()
{
    // Built on the first call and kept until exit, so the returned reference stays valid.
    static const QStringList t{"Custom", "110",   "300",   "600",   "1200",   "2400",
                               "4800",   "9600",  "14400", "19200", "38400",  "56000",
                               "57600",  "115200", "128000", "256000"};
    return t;
}
const QStringList &DataBitsTexts()
{
    static const QStringList t{"5", "6", "7", "8"};
    return t;
}
const QStringList &StopBitsTexts()
{
    static const QStringList t{"1", "1.5", "2"};
    return t;
}
const QStringList &ParityTexts()
{
    static const QStringList t{"None", "Odd", "Even", "Mark", "Space"};
    return t;
}
const QStringList &FlowControlTexts()
{
    static const QStringList t{"Hardware", "Software", "None", "Custom"};
    return t;
}

QString ToText(BaudRate v) { return BaudRateTexts().at(static_cast<int>(v)); }
QString ToText(DataBits v) { return DataBitsTexts().at(static_cast<int>(v)); }
QString ToText(StopBits v) { return StopBitsTexts().at(static_cast<int>(v)); }
QString ToText(ParityBits v) { return ParityTexts().at(static_cast<int>(v)); }
QString ToText(FlowControl v) { return FlowControlTexts().at(static_cast<int>(v)); }

namespace {
template<typename E>
E fromText(const QStringList &texts, const QString &text, E fallback)
{
    const QString upper = text.toUpper();
    for (int i = 0; i < texts.size(); ++i) {
        // For example, "even" matches "Even" at index 2, which is ParityBits::prEven.
        if (texts.at(i).toUpper() == upper)
            return static_cast<E>(i);
    }
    return fallback;
}
} // namespace

BaudRate BaudRateFromText(const QString &text)
{
    return fromText(BaudRateTexts(), text, BaudRate::br9600);
}
DataBits DataBitsFromText(const QString &text)
{
    return fromText(DataBitsTexts(), text, DataBits::dbEight);
}
StopBits StopBitsFromText(const QString &text)
{
    return fromText(StopBitsTexts(), text, StopBits::sbOneStopBit);
}
ParityBits ParityFromText(const QString &text)
{
    return fromText(ParityTexts(), text, ParityBits::prNone);
}
FlowControl FlowControlFromText(const QString &text)
{
    return fromText(FlowControlTexts(), text, FlowControl::fcCustom);
}

int BaudRateValue(BaudRate v)
{
    // "Custom" is no number, and toInt() would turn it into 0.
    if (v == BaudRate::brCustom)
        return 9600;
    return BaudRateTexts().at(static_cast<int>(v)).toInt();
}

// Looks only at RTS, CTS and the two XON/XOFF flags; DTR and DSR settings do not affect the
// result. Any other mix, such as rtsEnable with everything else off, counts as fcCustom.
FlowControl FlowSummary(const ComFlowControl &f)
{
    if (f.controlRTS == RtsFlowControl::rtsHandshake && f.outCTSFlow && !f.xonXoffIn
        && !f.xonXoffOut)
        return FlowControl::fcHardware;
    if (f.controlRTS == RtsFlowControl::rtsDisable && !f.outCTSFlow && f.xonXoffIn && f.xonXoffOut)
        return FlowControl::fcSoftware;
    if (f.controlRTS == RtsFlowControl::rtsDisable && !f.outCTSFlow && !f.xonXoffIn
        && !f.xonXoffOut)
        return FlowControl::fcNone;
    return FlowControl::fcCustom;
}

void ApplyFlowSummary(ComFlowControl &f, FlowControl summary)
{
    // Custom names no particular combination, so the fields keep what they hold, and FlowSummary
    // may still report another choice afterwards.
    if (summary == FlowControl::fcCustom)
        return;
    // Cleared first, so nothing of the previous mode remains; this state alone is already fcNone.
    f.controlRTS = RtsFlowControl::rtsDisable;
    f.outCTSFlow = false;
    f.xonXoffIn = false;
    f.xonXoffOut = false;
    if (summary == FlowControl::fcHardware) {
        f.controlRTS = RtsFlowControl::rtsHandshake;
        f.outCTSFlow = true;
    } else if (summary == FlowControl::fcSoftware) {
        f.xonXoffIn = true;
        f.xonXoffOut = true;
    }
}

} // namespace velmora
