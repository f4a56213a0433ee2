// SPDX-License-Identifier: Apache-2.0
#include "core/SerialSettings.h"

#include <gtest/gtest.h>

using namespace velmora;

// Checks how serial port settings are read from text and how a port's detailed flow control fields
// map to one summary value and back. Unknown text raises no error but gives a fallback: 9600 baud,
// one stop bit, eight data bits, custom flow control.
TEST(SerialSettings, TextComparesInUpperCaseAndFallsBackPerSetting)
{
    EXPECT_EQ(BaudRateFromText("57600"), BaudRate::br57600);
    EXPECT_EQ(BaudRateFromText("custom"), BaudRate::brCustom);
    EXPECT_EQ(BaudRateFromText("abc"), BaudRate::br9600);
    EXPECT_EQ(BaudRateFromText(""), BaudRate::br9600);
    EXPECT_EQ(BaudRateFromText(" 57600"), BaudRate::br9600); // blanks are not removed
    EXPECT_EQ(ParityFromText("even"), ParityBits::prEven);
    EXPECT_EQ(ToText(ParityFromText("even")), QStringLiteral("Even"));
    EXPECT_EQ(StopBitsFromText("1.5"), StopBits::sbOne5StopBits);
    EXPECT_EQ(StopBitsFromText("1,5"), StopBits::sbOneStopBit);
    EXPECT_EQ(DataBitsFromText("9"), DataBits::dbEight);
    EXPECT_EQ(FlowControlFromText("Bogus"), FlowControl::fcCustom);
    EXPECT_EQ(FlowControlFromText("software"), FlowControl::fcSoftware);
    EXPECT_EQ(BaudRateValue(BaudRate::brCustom), 9600);
    EXPECT_EQ(BaudRateValue(BaudRate::br256000), 256000);
}

TEST(SerialSettings, FlowSummaryAppliedAndDerivedGivesItselfExceptCustom)
{
    for (FlowControl s : {FlowControl::fcHardware, FlowControl::fcSoftware, FlowControl::fcNone}) {
        ComFlowControl f;
        // Starts from values that suit none of the three summaries as a whole, so a field that
        // ApplyFlowSummary left untouched could show up in the result.
        f.controlRTS = RtsFlowControl::rtsToggle;
        f.xonXoffIn = true;
        ApplyFlowSummary(f, s);
        EXPECT_EQ(FlowSummary(f), s) << ToText(s).toStdString();
    }
    ComFlowControl design; // rtsHandshake with CTS flow: the ports' design look
    // Applying custom leaves the fields as they were, so the default setup still reads as
    // hardware.
    ApplyFlowSummary(design, FlowControl::fcCustom);
    EXPECT_EQ(FlowSummary(design), FlowControl::fcHardware);

    ComFlowControl software;
    ApplyFlowSummary(software, FlowControl::fcSoftware);
    EXPECT_EQ(software.controlRTS, RtsFlowControl::rtsDisable);
    EXPECT_FALSE(software.outCTSFlow);
    EXPECT_TRUE(software.xonXoffIn && software.xonXoffOut);

    // RTS held on without CTS flow matches no named summary, so it reads as custom.
    ComFlowControl odd;
    odd.controlRTS = RtsFlowControl::rtsEnable;
    odd.outCTSFlow = false;
    EXPECT_EQ(FlowSummary(odd), FlowControl::fcCustom);
}
