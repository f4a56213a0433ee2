// SPDX-License-Identifier: Apache-2.0
#include "reader-sim/ReaderFrame.h"
#include "detection/TagIdentifier.h"
#include "reader-sim/ScenarioParser.h"

#include <gtest/gtest.h>

using namespace velmora;
using namespace velmora::sim;

namespace {

// Copies the frame unchanged, zero bytes included, because the length is passed explicitly.
QByteArray Bytes(const ReaderFrame &f)
{
    return QByteArray(reinterpret_cast<const char *>(f.data()), static_cast<qsizetype>(f.size()));
}

} // namespace

// The tag travels with its highest byte first, which is why the middle of each expected frame
// reads like the tag in hex.
TEST(ReaderFrame, CarriesTheTagInBytesThreeToSevenAndDecodesBackInTheReader)
{
    struct Case
    {
        qint64 tag;
        const char *hex;
        // The top 12 bits and the low 28 bits, each in decimal with leading zeros. 0x0123456789
        // splits into 0x012 = 18 and 0x3456789 = 54880137.
        const char *text;
    } cases[] = {
        {0x0123456789,
         "020900"
         "0123456789"
         "03",
         "0018-0054880137"},
        {0xFFFFFFFFFF,
         "020900"
         "ffffffffff"
         "03",
         "4095-0268435455"},
        {0x001000002A,
         "020900"
         "001000002a"
         "03",
         "0001-0000000042"},
        {0,
         "020900"
         "0000000000"
         "03",
         "0000-0000000000"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        const ReaderFrame frame = BuildReaderFrame(c.tag);
        // toHex() writes lower case, so the expected digits must be lower case too.
        EXPECT_EQ(Bytes(frame).toHex(), QByteArray(c.hex));
        EXPECT_EQ(TagTextOf(c.tag), QLatin1String(c.text));
        EXPECT_EQ(DecodeFrame(frame.data()).tagId, c.tag); // what the reader makes of it
    }
}

// "checksum" replaces the last byte and the other two varying layouts the third one, so the tag
// stays where the decoder looks for it.
TEST(ReaderFrame, LayoutsChangeOnlyTheBytesAroundTheTag)
{
    struct Case
    {
        const char *layout;
        quint64 passage;
        // The status byte carries the low eight bits of this number: 0x1FF gives ff and 0x200
        // wraps to 00.
        quint64 frame;
        const char *hex;
    } cases[] = {
        {"fixed", 7, 300, "0209000123456789" "03"},
        {"checksum", 0, 0, "0209000123456789" "82"}, // 02^09^00^01^23^45^67^89
        {"antenna", 4, 0, "0209010123456789" "03"},
        {"antenna", 5, 0, "0209020123456789" "03"},
        {"antenna", 10, 0, "0209010123456789" "03"},
        {"status", 0, 0x1FF, "0209ff0123456789" "03"},
        {"status", 0, 0x200, "0209000123456789" "03"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.layout);
        const auto layout = ParseFrameLayout(QLatin1String(c.layout));
        // The layout is dereferenced below, so an unknown name has to end the test here.
        ASSERT_TRUE(layout.has_value());
        const ReaderFrame frame = BuildReaderFrame(0x0123456789, *layout, c.passage, c.frame);
        EXPECT_EQ(Bytes(frame).toHex(), QByteArray(c.hex));
        EXPECT_EQ(DecodeFrame(frame.data()).tagId, 0x0123456789);
    }
    // An unknown name yields no layout instead of falling back to the fixed one.
    EXPECT_FALSE(ParseFrameLayout(QStringLiteral("parity")).has_value());
}

TEST(ParseTagId, AcceptsDecimalHexAndTextFormsWithinFortyBits)
{
    struct Case
    {
        const char *text;
        // Empty stands for refusal. Zero cannot, because "0" is a valid tag. The largest tag is
        // 2^40 - 1 = 1099511627775, and the text form is accepted with exactly four and ten
        // digits, so "18-54880137" is refused.
        std::optional<qint64> tag;
    } cases[] = {
        {"4886718345", 0x0123456789},
        {"0018-0054880137", 0x0123456789},
        {"0x0123456789", 0x0123456789},
        {"0XfFfFfFfFfF", 0xFFFFFFFFFF},
        {"4095-0268435455", 0xFFFFFFFFFF},
        {"1099511627775", 0xFFFFFFFFFF},
        {"0", 0},
        {"1099511627776", std::nullopt}, // 41 bits
        {"0x10000000000", std::nullopt},
        {"4096-0000000000", std::nullopt}, // prefix over 12 bits
        {"0000-0268435456", std::nullopt}, // number over 28 bits
        {"0018-00548801x7", std::nullopt},
        {"-018-0054880137", std::nullopt},
        {"18-54880137", std::nullopt},
        {"0018_0054880137", std::nullopt},
        {"-5", std::nullopt},
        {"+5", std::nullopt},
        {"12a", std::nullopt},
        {"0x", std::nullopt},
        {"0x12g", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ParseTagId(QString::fromLatin1(c.text)), c.tag);
    }
}
