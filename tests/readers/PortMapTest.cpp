// SPDX-License-Identifier: Apache-2.0
#include "readers/PortMap.h"
#include "QtPrinters.h"

#include <gtest/gtest.h>

using namespace velmora;

// Checks the translation between COM names and device paths in both directions. A name is looked
// up among the entries given to the map first and then in the numbered device families. The
// reverse lookup has to agree with that, so a device whose default name an entry has taken for
// another device gets no name.
TEST(PortMap, ComNamesWithoutAnEntryFollowTheDeviceFamilies)
{
    const PortMap map;
    // Each family covers 32 numbers: COM1 to COM32 count from ttyS0, COM33 to COM64 from ttyUSB0
    // and COM65 to COM96 from ttyACM0. COM64 thus gives 64 - 33 = 31, ttyUSB31.
    const struct
    {
        const char *name;
        const char *device; // nullptr: none
    } cases[] = {
        {"COM1", "/dev/ttyS0"},
        {"COM32", "/dev/ttyS31"},
        {"COM33", "/dev/ttyUSB0"},
        {"COM64", "/dev/ttyUSB31"},
        {"COM65", "/dev/ttyACM0"},
        {"COM96", "/dev/ttyACM31"},
        {"com5", "/dev/ttyS4"},
        {"COM97", nullptr},
        {"COM0", nullptr},
        {"com0", nullptr},
        {"COMX", nullptr},
        {"COM", nullptr},
        {"", nullptr},
        {"COM-1", nullptr},
        {"LPT1", nullptr},
        {"COM 3", nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto device = map.deviceFor(QLatin1String(c.name));
        if (c.device) {
            ASSERT_TRUE(device.has_value());
            EXPECT_EQ(*device, QLatin1String(c.device));
        } else {
            // The message is evaluated only when the check fails, which is when there is a device
            // to read.
            EXPECT_FALSE(device.has_value()) << device->toStdString();
        }
    }
}

TEST(PortMap, DevicesEntriesComeFirstAndMatchInAnyCase)
{
    const PortMap map({{"com3", "/dev/serial/by-id/usb-reader-a"},
                       {"COM200", "/dev/pts/7"},
                       {"COM33", "/dev/ttyACM5"}});
    EXPECT_EQ(map.deviceFor("COM3"), QStringLiteral("/dev/serial/by-id/usb-reader-a"));
    EXPECT_EQ(map.deviceFor("Com3"), QStringLiteral("/dev/serial/by-id/usb-reader-a"));
    EXPECT_EQ(map.deviceFor("COM200"), QStringLiteral("/dev/pts/7"));
    EXPECT_EQ(map.deviceFor("COM33"), QStringLiteral("/dev/ttyACM5"));
    EXPECT_EQ(map.deviceFor("COM4"), QStringLiteral("/dev/ttyS3")); // untouched default
}

TEST(PortMap, ComNameForADeviceIsTheNameThatResolvesToIt)
{
    const PortMap map(
        {{"COM1", "/dev/ttyUSB0"}, {"COM33", "/dev/ttyACM5"}, {"COM9", "/dev/pts/2"}});
    EXPECT_EQ(map.comNameFor("/dev/ttyUSB0"), QStringLiteral("COM1"));
    EXPECT_EQ(map.comNameFor("/dev/pts/2"), QStringLiteral("COM9"));
    // COM70 leads to ttyACM5 too, by default; the name from the entry wins.
    EXPECT_EQ(map.comNameFor("/dev/ttyACM5"), QStringLiteral("COM33"));
    EXPECT_EQ(map.comNameFor("/dev/ttyS4"), QStringLiteral("COM5"));
    EXPECT_EQ(map.comNameFor("/dev/ttyUSB1"), QStringLiteral("COM34"));
    EXPECT_EQ(map.comNameFor("/dev/ttyACM0"), QStringLiteral("COM65"));
    // COM1 and COM9 were taken by entries for other devices, so these have no name.
    EXPECT_FALSE(map.comNameFor("/dev/ttyS0").has_value());
    EXPECT_FALSE(map.comNameFor("/dev/ttyS8").has_value());
    // 33 + 32 would be COM65, which already belongs to ttyACM0.
    EXPECT_FALSE(map.comNameFor("/dev/ttyUSB32").has_value());
    EXPECT_FALSE(map.comNameFor("/dev/ttyAMA0").has_value());
}
