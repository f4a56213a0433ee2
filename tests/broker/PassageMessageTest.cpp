// SPDX-License-Identifier: Apache-2.0
#include "broker/PassageMessage.h"
#include "broker/BrokerSettings.h"
#include "core/AppState.h"
#include "core/FileText.h"
#include "detection/PassageDetector.h"
#include "support/ZoneGuard.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <ctime>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

using namespace velmora;

namespace {

const QString Line
    = QStringLiteral("17\t2026.03.29\t01:59:59.875\t3\t1234\t0001-0000000042\tAnna\tBen");

TEST(PassageMessage, CarriesEveryFieldOfTheLineAndTheInstantOfItsFirstFrame)
{
    const auto json = PassageJson(QStringLiteral("gate"), Line);
    ASSERT_TRUE(json);
    const QJsonObject o = QJsonDocument::fromJson(*json).object();
    EXPECT_EQ(o.value("station").toString(), QStringLiteral("gate"));
    EXPECT_EQ(o.value("id").toString().toUtf8(), PassageId(QStringLiteral("gate"), Line));
    EXPECT_EQ(o.value("number").toInteger(), 17);
    EXPECT_EQ(o.value("reader").toInt(), 3);
    EXPECT_EQ(o.value("duration_ms").toInteger(), 1234);
    EXPECT_EQ(o.value("tag").toString(), QStringLiteral("0001-0000000042"));
    EXPECT_EQ(o.value("names").toArray(), (QJsonArray {"Anna", "Ben"}));
    // The same instant as the line's local time, with the offset written out.
    const QString time = o.value("time").toString();
    EXPECT_TRUE(time.contains(QStringLiteral(".875"))) << qPrintable(time);
    const QDateTime local(QDate(2026, 3, 29), QTime(1, 59, 59, 875));
    EXPECT_EQ(QDateTime::fromString(time, Qt::ISODateWithMs).toMSecsSinceEpoch(),
              local.toMSecsSinceEpoch());
    EXPECT_FALSE(json->contains('\n'));
}

TEST(PassageMessage, TheIdTellsPassagesAndStationsApartAndIsTheSameForTheSameLine)
{
    const QString other = QString(Line).replace(QStringLiteral(".875"), QStringLiteral(".876"));
    EXPECT_EQ(PassageId(QStringLiteral("gate"), Line), PassageId(QStringLiteral("gate"), Line));
    EXPECT_NE(PassageId(QStringLiteral("gate"), Line), PassageId(QStringLiteral("gate"), other));
    EXPECT_NE(PassageId(QStringLiteral("gate"), Line), PassageId(QStringLiteral("field"), Line));
}

// Each line is wrong in one field only; what the report would not take as a passage does not go
// to the broker either.
TEST(PassageMessage, ALineThatIsNoPassageGivesNoMessage)
{
    for (const char *bad : {
             "",
             "1\t2026.03.29\t01:59:59.875\t3\t1234",
             "x\t2026.03.29\t01:59:59.875\t3\t1234\t0001-0000000042",
             "-1\t2026.03.29\t01:59:59.875\t3\t1234\t0001-0000000042",
             "1\t2026.13.29\t01:59:59.875\t3\t1234\t0001-0000000042",
             "1\t2026.02.29\t01:59:59.875\t3\t1234\t0001-0000000042",
             "1\t2026.03.29\t01:59:59\t3\t1234\t0001-0000000042",
             "1\t2026.03.29\t01:59:59.875\t0\t1234\t0001-0000000042",
             "1\t2026.03.29\t01:59:59.875\t9\t1234\t0001-0000000042",
             "1\t2026.03.29\t01:59:59.875\t3\t-4\t0001-0000000042",
             "1\t2026.03.29\t01:59:59.875\t3\t1234\t",
             "1\t2026.03.29\t01:59:59.875\t3\t1234\t0001-000000042",
             "1\t2026.03.29\t01:59:59.875\t3\t1234\t0001-0000000042\r",
         })
        EXPECT_FALSE(PassageJson(QStringLiteral("gate"), QString::fromLatin1(bad))) << bad;
}

// A consumer stores the line byte for byte, whatever the encoding of the tag list's names.
TEST(PassageMessage, CarriesTheLineAsTheHourlyFileHoldsIt)
{
    const QByteArray head = "17\t2026.03.29\t01:59:59.875\t3\t1234\t0001-0000000042\t";
    for (const QByteArray &bytes : {head + "Zoë", head + "Jos\xe9", head}) {
        const QString line = DecodeFileBytes(bytes);
        const auto json = PassageJson(QStringLiteral("gate"), line);
        ASSERT_TRUE(json);
        const QJsonObject o = QJsonDocument::fromJson(*json).object();
        EXPECT_EQ(MessageLineBytes(o), std::optional<QByteArray>(bytes)) << json->constData();
    }
    EXPECT_FALSE(MessageLineBytes(QJsonObject {{"line_base64", "**"}}));
}

// A name written in Windows-1252 (bytes that are not UTF-8) goes out as the report shows it:
// the same characters, valid Unicode, never lone surrogates.
TEST(PassageMessage, NamesThatAreNotUtf8GoOutAsTheirWindows1252Characters)
{
    // As the program reads the hourly line: "Ren\xE9", "\x80uro", "Z\xFCrich" and a valid "Jürg".
    const QString line = DecodeFileBytes(
        "17\t2026.03.29\t01:59:59.875\t3\t1234\t0001-0000000042\tRen\xE9\t\x80uro\tJ\xC3\xBCrg");
    const auto json = PassageJson(QStringLiteral("gate"), line);
    ASSERT_TRUE(json);
    EXPECT_FALSE(json->contains("\\udc")) << json->constData();
    const QJsonObject o = QJsonDocument::fromJson(*json).object();
    EXPECT_EQ(o.value("names").toArray(),
              (QJsonArray {QString::fromUtf8("Ren\xC3\xA9"), QString::fromUtf8("\xE2\x82\xACuro"),
                           QString::fromUtf8("J\xC3\xBCrg")}));
}

// Runs a test in the zone of a station in Berlin (central European time, summer time from the last
// Sunday of March, 02:00, to the last Sunday of October, 03:00), and puts the process's own zone
// back afterwards. A rule of its own, so no time-zone database is needed.
class PassageMessageInBerlin : public ::testing::Test
{
protected:
    PassageMessageInBerlin()
    {
        test::ZoneGuard::set("CET-1CEST,M3.5.0,M10.5.0/3");
        tzset();
    }

private:
    test::ZoneGuard m_zone;
};

// A line of an hourly file and the message's fields read off it by hand; "time" with the offset
// in force in Berlin at that wall time (2026: summer time from 29 March to 25 October).
struct Written
{
    QByteArray line;
    qint64 number;
    const char *time;
    int reader;
    qint64 durationMs;
    const char *tag;
    QStringList names;
};

// What a consumer relies on: these fields and no others, the id of the line, and the line's bytes
// as text when they are UTF-8, else in base 64.
void ExpectMessage(const Written &w)
{
    const QString station = QStringLiteral("gate");
    const QString line = DecodeFileBytes(w.line);
    const auto json = PassageJson(station, line);
    ASSERT_TRUE(json) << w.line.constData();
    const QJsonObject o = QJsonDocument::fromJson(*json).object();
    const bool utf8 = QString::fromUtf8(w.line).toUtf8() == w.line;
    QStringList keys {"station", "id", "number", "time", "reader", "duration_ms", "tag", "names"};
    keys << (utf8 ? "line" : "line_base64");
    keys.sort();
    EXPECT_EQ(o.keys(), keys);
    EXPECT_EQ(o.value("station").toString(), station);
    EXPECT_EQ(o.value("id").toString().toUtf8(), PassageId(station, line));
    EXPECT_EQ(o.value("number").toInteger(-1), w.number);
    EXPECT_EQ(o.value("time").toString(), QLatin1String(w.time));
    EXPECT_EQ(o.value("reader").toInteger(-1), w.reader);
    EXPECT_EQ(o.value("duration_ms").toInteger(-1), w.durationMs);
    EXPECT_EQ(o.value("tag").toString(), QLatin1String(w.tag));
    EXPECT_EQ(o.value("names").toArray(), QJsonArray::fromStringList(w.names));
    if (utf8)
        EXPECT_EQ(o.value("line").toString().toUtf8(), w.line);
    else
        EXPECT_EQ(o.value("line_base64").toString().toLatin1(), w.line.toBase64());
    EXPECT_FALSE(json->contains('\n'));
}

// Lines as the program writes them, around both changes of the clock and with the names a tag
// list gives: none, an empty one, several, UTF-8 and Windows-1252 ones.
TEST_F(PassageMessageInBerlin, EveryLineTheProgramWritesGoesOutWithItsFieldsAndTheOffsetInForce)
{
    const QString rene = QString::fromUtf8("Ren\xC3\xA9");
    const QString euro = QString::fromUtf8("\xE2\x82\xACuro");
    const QString juerg = QString::fromUtf8("J\xC3\xBCrg");
    const QString zoe = QString::fromUtf8("Zo\xC3\xAB");
    const Written rows[] = {
        {"1\t2026.01.15\t12:00:00.000\t1\t0\t0000-0000000001\tAnna",
         1,
         "2026-01-15T12:00:00.000+01:00",
         1,
         0,
         "0000-0000000001",
         {"Anna"}},
        {"250\t2026.07.01\t23:59:59.999\t8\t86400000\t4095-0268435455",
         250,
         "2026-07-01T23:59:59.999+02:00",
         8,
         86400000,
         "4095-0268435455",
         {}},
        {"17\t2026.03.29\t01:59:59.875\t3\t1234\t0001-0000000042\tAnna\tBen\tCleo",
         17,
         "2026-03-29T01:59:59.875+01:00",
         3,
         1234,
         "0001-0000000042",
         {"Anna", "Ben", "Cleo"}},
        {"18\t2026.03.29\t03:00:00.000\t3\t80\t0001-0000000042\t",
         18,
         "2026-03-29T03:00:00.000+02:00",
         3,
         80,
         "0001-0000000042",
         {""}},
        {"19\t2026.10.25\t01:59:59.999\t4\t210\t0001-0000000043\t\xC3\xA9t\xC3\xA9",
         19,
         "2026-10-25T01:59:59.999+02:00",
         4,
         210,
         "0001-0000000043",
         {QString::fromUtf8("\xC3\xA9t\xC3\xA9")}},
        // The hour that repeats: the line does not say which pass, and it reads as the first.
        {"20\t2026.10.25\t02:30:00.000\t4\t210\t0001-0000000043",
         20,
         "2026-10-25T02:30:00.000+02:00",
         4,
         210,
         "0001-0000000043",
         {}},
        {"21\t2026.10.25\t03:00:00.000\t5\t1\t0001-0000000043\tZo\xC3\xAB",
         21,
         "2026-10-25T03:00:00.000+01:00",
         5,
         1,
         "0001-0000000043",
         {zoe}},
        {"9876543210\t2026.12.31\t23:59:59.999\t2\t300\t0012-"
         "0000000042\tRen\xE9\t\x80uro\tJ\xC3\xBCrg",
         9876543210,
         "2026-12-31T23:59:59.999+01:00",
         2,
         300,
         "0012-0000000042",
         {rene, euro, juerg}},
    };
    for (const Written &w : rows) {
        SCOPED_TRACE(w.line.constData());
        ExpectMessage(w);
    }
}

// A wall time Berlin never shows, in the hour skipped at the change to summer time: the program
// cannot have written it, and no instant can be given for it.
TEST_F(PassageMessageInBerlin, AWallTimeTheZoneSkipsGivesNoMessage)
{
    for (const char *line : {"5\t2026.03.29\t02:00:00.000\t1\t10\t0001-0000000042",
                             "5\t2026.03.29\t02:59:59.999\t1\t10\t0001-0000000042"})
        EXPECT_FALSE(PassageJson(QStringLiteral("gate"), QString::fromLatin1(line))) << line;
}

// The line the passage detector itself makes, with a tag list's two names for the tag, goes out
// as a message with the fields it was made from.
TEST_F(PassageMessageInBerlin, TheDetectorsOwnLineGoesOut)
{
    auto state = std::make_unique<AppState>();
    state->passageCounter = 7;
    Trfid &reader = state->readers[6];
    reader.tagText = QStringLiteral("0003-0000001234");
    reader.firstSeenTime = QDateTime(QDate(2026, 3, 29), QTime(3, 0, 0, 5));
    state->tagCount = 2;
    state->tags[1].tagText = reader.tagText;
    state->tags[1].tagName = QStringLiteral("Anna");
    state->tags[2].tagText = reader.tagText;
    state->tags[2].tagName = QString::fromUtf8("Jos\xC3\xA9");
    const QString line = PassageDetector::PassageLine(*state, 6, 4321);
    ExpectMessage({EncodeFileText(line),
                   7,
                   "2026-03-29T03:00:00.005+02:00",
                   6,
                   4321,
                   "0003-0000001234",
                   {"Anna", QString::fromUtf8("Jos\xC3\xA9")}});
}

} // namespace
