// SPDX-License-Identifier: Apache-2.0
#include "broker/PassageMessage.h"
#include "broker/BrokerSettings.h"
#include "core/FileText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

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

TEST(PassageMessage, ALineThatIsNoPassageGivesNoMessage)
{
    for (const char *bad :
         {"", "1\t2026.03.29\t01:59:59.875\t3\t1234", "x\t2026.03.29\t01:59:59.875\t3\t1234\ttag",
          "1\t2026.13.29\t01:59:59.875\t3\t1234\ttag"})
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

} // namespace
