// SPDX-License-Identifier: Apache-2.0
#include "readers/PortList.h"
#include "QtPrinters.h"

#include <gtest/gtest.h>

using namespace velmora;

// Checks the list that joins mapped devices with those the system reports, and the text shown for
// one entry. The expected lists are compared whole, so order and duplicates count as well as
// content.
TEST(ComSetupPortList, SystemDevicesAndMapEntriesUnderTheirComNamesSortedByNumber)
{
    const PortMap map({{"COM3", "/dev/serial/by-id/usb-reader-a"}, {"COM12", "/dev/pts/4"}});
    const QStringList system {"/dev/ttyUSB1", "/dev/ttyS0", "/dev/ttyAMA0", "/dev/ttyACM0",
                              "/dev/pts/4"};
    using E = PortEntry;

    // ttyUSB1 becomes COM34 because the ttyUSB names start at COM33, and ttyAMA0 drops out for
    // want of a COM name. /dev/pts/4 is in both sources yet listed once, under COM12.
    EXPECT_EQ(PortEntries(map, system, "COM12"),
              (QList<E> {{"COM1", "/dev/ttyS0"},
                         {"COM3", "/dev/serial/by-id/usb-reader-a"},
                         {"COM12", "/dev/pts/4"},
                         {"COM34", "/dev/ttyUSB1"},
                         {"COM65", "/dev/ttyACM0"}}));

    // A current name that is not among them is offered too, with its device if it has one.
    const auto withCurrent = PortEntries(map, {}, "COM40");
    EXPECT_EQ(withCurrent,
              (QList<E> {{"COM3", "/dev/serial/by-id/usb-reader-a"},
                         {"COM12", "/dev/pts/4"},
                         {"COM40", "/dev/ttyUSB7"}}));
    EXPECT_EQ(PortEntries(PortMap(), {}, "COM0"), (QList<E> {{"COM0", ""}}));

    EXPECT_EQ(EntryText({"COM33", "/dev/ttyUSB0"}), QStringLiteral("COM33  /dev/ttyUSB0"));
    EXPECT_EQ(EntryText({"COM0", ""}), QStringLiteral("COM0"));
}
