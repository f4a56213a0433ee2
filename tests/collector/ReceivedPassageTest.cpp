// SPDX-License-Identifier: Apache-2.0
// What the collector accepts from a station's topic, and what it refuses before any path is made.
#include "collector/ReceivedPassage.h"
#include "broker/PassageMessage.h"
#include "collector/StationName.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

using namespace velmora;

namespace {

// Builds one good message from this line with the station's own functions, changes it, and checks
// what ReceivedPassage::Read makes of the result. Read returns either a passage or a text with the
// reason for refusing it. Because each refused case starts from a message that is known to be
// accepted, the change is what causes the refusal. The last test covers the step before that:
// taking the station's name from the topic and deciding whether it is a plain name.
const QString Line = QStringLiteral("17\t2026.03.29\t23:59:59.875\t3\t1234\t0001-0000000042\tAnna");

// The message has seq 9 and first waiting 4, which the tests below rely on. `change` edits the
// parsed object before it is written out again; without one, the message stays good.
QByteArray Message(const std::function<void(QJsonObject &)> &change = {})
{
    QJsonObject o = QJsonDocument::fromJson(
                        NumberedMessage(*PassageJson(QStringLiteral("gate-1"), Line), 9, 4))
                        .object();
    if (change)
        change(o);
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// Another line in the message, with the id a station would give it.
void WithLine(QJsonObject &o, const char *line)
{
    // The id is computed again from the new line. With the old id, these cases would be refused
    // for the mismatch, and the rule they are meant for would go untested.
    o["line"] = QString::fromLatin1(line);
    o["id"] = QString::fromUtf8(PassageId(QStringLiteral("gate-1"), QString::fromLatin1(line)));
}

TEST(ReceivedPassage, AStationsMessageGivesItsLineSeqAndTheHourOfThePassagesOwnTime)
{
    const auto read = ReceivedPassage::Read(QStringLiteral("gate-1"), Message());
    // The failure text calls std::get<QString>, which would throw on a passage. It is evaluated
    // only when the assertion fails, and then the variant does hold the text.
    ASSERT_TRUE(std::holds_alternative<ReceivedPassage>(read))
        << qPrintable(std::get<QString>(read));
    const ReceivedPassage &p = std::get<ReceivedPassage>(read);
    EXPECT_EQ(p.line, Line.toUtf8());
    EXPECT_EQ(p.seq, 9u);
    EXPECT_EQ(p.firstWaiting, 4u);
    // 23:59:59.875 belongs to the file of hour 23 on the same day: the time is cut down to the
    // hour, not rounded up into the next day.
    EXPECT_EQ(p.fileName, QStringLiteral("20260329_230000.txt"));
    EXPECT_EQ(p.id, PassageId(QStringLiteral("gate-1"), Line));
}

// A station of before the line in the message: its fields make the line, which its id vouches
// for.
TEST(ReceivedPassage, AMessageWithoutItsLineGivesTheLineItsFieldsMake)
{
    // The id still belongs to the full line, so the line put together from the fields must match
    // it exactly, the name at the end included.
    const auto read = ReceivedPassage::Read(QStringLiteral("gate-1"),
                                            Message([](QJsonObject &o) { o.remove("line"); }));
    ASSERT_TRUE(std::holds_alternative<ReceivedPassage>(read))
        << qPrintable(std::get<QString>(read));
    EXPECT_EQ(std::get<ReceivedPassage>(read).line, Line.toUtf8());
}

struct RefusedCase
{
    const char *name;
    QByteArray payload;
};

class RefusedMessage : public ::testing::TestWithParam<RefusedCase>
{
};

TEST_P(RefusedMessage, IsNeverStored)
{
    const auto read = ReceivedPassage::Read(QStringLiteral("gate-1"), GetParam().payload);
    // A refusal must also give a reason, so an empty text fails the test.
    ASSERT_TRUE(std::holds_alternative<QString>(read));
    EXPECT_FALSE(std::get<QString>(read).isEmpty());
}

// The limits follow from the good message: a first_waiting of 10 is refused because its seq is 9,
// and a seq of -3 because it cannot be a count.
INSTANTIATE_TEST_SUITE_P(
    Collector, RefusedMessage,
    ::testing::Values(
        RefusedCase {"NotJson", "17\t2026.03.29"},
        RefusedCase {"AnotherStationsMessage",
                     Message([](QJsonObject &o) { o["station"] = "gate-2"; })},
        RefusedCase {"NoLineAndFieldsThatAreNotTheLinesOfTheId", Message([](QJsonObject &o) {
                         // The fields now give a line ending in another tag, while the id was made
                         // for tag 0001-0000000042, so the two no longer agree.
                         o.remove("line");
                         o["tag"] = "0001-0000000043";
                     })},
        RefusedCase {"ALineThatIsNoPassageLine",
                     Message([](QJsonObject &o) { o["line"] = "17\t2026.03.29"; })},
        // A line break would make two lines of one in the hourly file.
        RefusedCase {"ALineBreakInTheLine",
                     Message([](QJsonObject &o) { o["line"] = o["line"].toString() + "\r\nX"; })},
        // Lines the report would not take as passages, each with its own id.
        RefusedCase {"AReaderOutsideOneToEight", Message([](QJsonObject &o) {
                         // Only the fourth field differs from the good line: 9 in place of 3.
                         WithLine(o, "17\t2026.03.29\t23:59:59.875\t9\t1234\t0001-0000000042");
                     })},
        RefusedCase {"ATagThatIsNoTag", Message([](QJsonObject &o) {
                         // The part after the dash has 2 digits here, where the good line has 10.
                         WithLine(o, "17\t2026.03.29\t23:59:59.875\t3\t1234\t0001-42");
                     })},
        RefusedCase {"AnIdThatIsNotTheLines",
                     Message([](QJsonObject &o) { o["id"] = "gate-1-000000000000000000000000"; })},
        RefusedCase {"ASeqThatIsNoCount", Message([](QJsonObject &o) { o["seq"] = -3; })},
        RefusedCase {"FirstWaitingAboveTheSeq",
                     Message([](QJsonObject &o) { o["first_waiting"] = 10; })}),
    [](const ::testing::TestParamInfo<RefusedCase> &info) { return std::string(info.param.name); });

TEST(ReceivedPassage, TheStationComesFromTheTopicAndOnlyAPlainNameIsOne)
{
    // The prefix holds a slash itself, so the station cannot be found by counting levels from the
    // start of the topic. It is what stands between the prefix and "/passages"; a topic without
    // that level, or under another prefix, gives an empty name.
    const QByteArray prefix = "site/velmora";
    EXPECT_EQ(ReceivedPassage::TopicStation("site/velmora/gate-1/passages", prefix), "gate-1");
    EXPECT_TRUE(ReceivedPassage::TopicStation("site/velmora/passages", prefix).isEmpty());
    EXPECT_TRUE(ReceivedPassage::TopicStation("other/gate-1/passages", prefix).isEmpty());
    for (const char *plain : {"gate-1", "Gate_2", "g.3", "a"})
        EXPECT_TRUE(IsPlainName(QString::fromUtf8(plain))) << plain;
    // A station's name becomes a folder under the output folder, where ".." would lead out of it.
    for (const char *bad : {"", ".", "..", ".hidden", "a b", "gäte", "a\\b", "a:b", "a*"})
        EXPECT_FALSE(IsPlainName(QString::fromUtf8(bad))) << bad;
    // Each letter is allowed, so the length of 65 is the one reason for the refusal.
    EXPECT_FALSE(IsPlainName(QString(65, QLatin1Char('a'))));
}

} // namespace
