// SPDX-License-Identifier: Apache-2.0
// The section [mqtt] as a station reads it: every value taken as written or not at all.
#include "broker/BrokerSettings.h"

#include <gtest/gtest.h>

using namespace velmora;

namespace {

struct SettingsCase
{
    const char *name;
    QByteArray ini;
    bool usable;
    bool tls;
    int port;
    QString passageTopic; // when usable
    const char *error; // a word the one error names, when not usable
};

class BrokerSection : public ::testing::TestWithParam<SettingsCase>
{
};

TEST_P(BrokerSection, TakesAValueAsWrittenOrNotAtAll)
{
    const SettingsCase &c = GetParam();
    const BrokerSettings s = ReadBrokerSettings(c.ini, QStringLiteral("host-a"));
    EXPECT_TRUE(s.enabled());
    EXPECT_EQ(s.usable(), c.usable) << qPrintable(s.errors.join('\n'));
    EXPECT_EQ(s.tls, c.tls);
    EXPECT_EQ(s.port, c.port);
    if (c.usable) {
        EXPECT_EQ(s.passageTopic(), c.passageTopic);
        return;
    }
    ASSERT_EQ(s.errors.size(), 1) << qPrintable(s.errors.join('\n'));
    EXPECT_TRUE(s.errors[0].contains(QString::fromUtf8(c.error))) << qPrintable(s.errors[0]);
    // A NUL or another control character is shown, never written into a message as it is.
    for (const QChar ch : s.errors[0])
        EXPECT_GE(ch.unicode(), 0x20) << qPrintable(s.errors[0]);
    EXPECT_FALSE(s.errors[0].contains(QStringLiteral("Secret-7"))) << qPrintable(s.errors[0]);
}

// The bytes of a literal, NULs and all.
template<std::size_t N> QByteArray Bytes(const char (&text)[N])
{
    return QByteArray(text, qsizetype(N - 1));
}
QByteArray Bytes(QByteArray bytes)
{
    return bytes;
}

// Every case but one holds a password, which no message may show.
#define MQTT(lines) Bytes("[mqtt]\nhost=b\nuser=u\npassword=Secret-7\n" lines)

INSTANTIATE_TEST_SUITE_P(
    Broker, BrokerSection,
    ::testing::Values(
        SettingsCase {"HostAloneTakesTheDefaults", "[mqtt]\nhost=10.0.0.5\n", true, false, 1883,
                      "velmora/host-a/passages", ""},
        SettingsCase {"TlsOneHasItsOwnDefaultPort", MQTT("tls=1\n"), true, true, 8883,
                      "velmora/host-a/passages", ""},
        SettingsCase {"TlsZeroIsPlain", MQTT("tls=0\nport=1999\n"), true, false, 1999,
                      "velmora/host-a/passages", ""},
        SettingsCase {"BlanksAroundAValueDoNotCount", MQTT("tls = 1 \t\nport =  8884\n"), true,
                      true, 8884, "velmora/host-a/passages", ""},
        SettingsCase {"KeysInAnyCase", "[MQTT]\nHost=b\nTLS=1\nStation=g.1\nPrefix=site/x\n", true,
                      true, 8883, "site/x/g.1/passages", ""},
        // tls other than 0 or 1: no connection, and the port stays the TLS one.
        SettingsCase {"TlsYes", MQTT("tls=yes\n"), false, true, 8883, "", "tls"},
        SettingsCase {"TlsTrue", MQTT("tls=true\n"), false, true, 8883, "", "tls"},
        SettingsCase {"TlsWithAComment", MQTT("tls=1 ; check the certificate\n"), false, true, 8883,
                      "", "tls"},
        SettingsCase {"TlsEmpty", MQTT("tls=\n"), false, true, 8883, "", "tls"},
        SettingsCase {"TlsTwo", MQTT("tls=2\n"), false, true, 8883, "", "tls"},
        SettingsCase {"PortZero", MQTT("port=0\n"), false, false, 1883, "", "port"},
        SettingsCase {"PortTooHigh", MQTT("port=65536\n"), false, false, 1883, "", "port"},
        SettingsCase {"PortNotANumber", MQTT("port=abc\n"), false, false, 1883, "", "port"},
        SettingsCase {"PortWithAComment", MQTT("port=8883 ; tls\n"), false, false, 1883, "",
                      "port"},
        SettingsCase {"PortInHex", MQTT("port=0x22B3\n"), false, false, 1883, "", "port"},
        SettingsCase {"CaFileWithoutTls", MQTT("ca_file=/etc/ca.crt\n"), false, false, 1883, "",
                      "ca_file"},
        SettingsCase {"PasswordWithoutUser", "[mqtt]\nhost=b\npassword=Secret-7\n", false, false,
                      1883, "", "user"},
        SettingsCase {"AMistypedKey", MQTT("ca-file=/etc/ca.crt\ntls=1\n"), false, true, 8883, "",
                      "ca-file"},
        SettingsCase {"HostWithABlank", "[mqtt]\nhost=b c\n", false, false, 1883, "", "host"},
        // Names: no NUL, wildcard, level or "$" may take a passage to another topic.
        SettingsCase {"StationWithALevel", MQTT("station=a/b\n"), false, false, 1883, "",
                      "station"},
        SettingsCase {"StationWithAPlus", MQTT("station=a+b\n"), false, false, 1883, "", "station"},
        SettingsCase {"StationWithAHash", MQTT("station=a#\n"), false, false, 1883, "", "station"},
        SettingsCase {"StationWithANul", MQTT("station=gate\0x\n"), false, false, 1883, "",
                      "station"},
        SettingsCase {"StationOfTheBroker", MQTT("station=$SYS\n"), false, false, 1883, "",
                      "station"},
        SettingsCase {"StationTooLong", MQTT("station=" + QByteArray(65, 'a') + "\n"), false, false,
                      1883, "", "station"},
        SettingsCase {"PrefixWithANul", MQTT("prefix=velmora/gate-2/passages\0x\n"), false, false,
                      1883, "", "prefix"},
        SettingsCase {"PrefixOfTheBroker", MQTT("prefix=$SYS\n"), false, false, 1883, "", "prefix"},
        SettingsCase {"PrefixWithAWildcard", MQTT("prefix=site/+\n"), false, false, 1883, "",
                      "prefix"},
        SettingsCase {"PrefixWithAnEmptyLevel", MQTT("prefix=/site\n"), false, false, 1883, "",
                      "prefix"},
        SettingsCase {"PrefixTooLong", MQTT("prefix=" + QByteArray(201, 'p') + "\n"), false, false,
                      1883, "", "prefix"},
        SettingsCase {"LettersOfOtherScriptsArePlain",
                      MQTT("station=\xC3\x85lesund\nprefix=s\xC3\xB8r/v\n"), true, false, 1883,
                      QString::fromUtf8("s\xC3\xB8r/v/\xC3\x85lesund/passages"), ""}),
    [](const ::testing::TestParamInfo<SettingsCase> &info) {
        return std::string(info.param.name);
    });

#undef MQTT

TEST(BrokerSection, NoMessageNamesThePassword)
{
    const BrokerSettings s = ReadBrokerSettings(
        "[mqtt]\nhost=b\npassword=Secret-7\ntls=maybe\nport=-1\nstation=a/Secret-7\n", "h");
    ASSERT_GE(s.errors.size(), 4);
    for (const QString &e : s.errors) {
        // The station's own text may hold anything; the password's value never stands alone.
        EXPECT_FALSE(e.contains(QStringLiteral("password=Secret"))) << qPrintable(e);
        EXPECT_FALSE(e.startsWith(QStringLiteral("password"))) << qPrintable(e);
    }
}

// Stations whose names differ have different client ids: a broker keeps one connection per id,
// and two stations sharing one knock each other off.
TEST(BrokerSection, TheClientIdIsOneToOneWithPrefixAndStation)
{
    const auto id = [](const QByteArray &lines) {
        const BrokerSettings s = ReadBrokerSettings("[mqtt]\nhost=b\n" + lines, "h");
        EXPECT_TRUE(s.usable()) << qPrintable(s.errors.join('\n'));
        return s.clientId();
    };
    const QStringList ids {id("station=a_b\n"),           id("station=a-b\n"),
                           id("station=a.b\n"),           id("prefix=x/a\nstation=b\n"),
                           id("prefix=x\nstation=a_b\n"), id("prefix=x/a_b\n")};
    for (qsizetype i = 0; i < ids.size(); ++i) {
        for (qsizetype j = i + 1; j < ids.size(); ++j)
            EXPECT_NE(ids[i], ids[j]);
    }
    EXPECT_EQ(ids[0], QStringLiteral("velmora/a_b"));
}

// A settings file written on Windows: the station's bytes are not UTF-8. Topic, message and
// client id all carry the characters the report shows.
TEST(BrokerSection, AStationNameThatIsNotUtf8IsItsWindows1252Characters)
{
    const BrokerSettings s = ReadBrokerSettings("[mqtt]\nhost=b\nstation=Z\xFCrich\n", "h");
    ASSERT_TRUE(s.usable()) << qPrintable(s.errors.join('\n'));
    const QString zurich = QString::fromUtf8("Z\xC3\xBCrich");
    EXPECT_EQ(s.station, zurich);
    EXPECT_EQ(s.passageTopic(), QStringLiteral("velmora/") + zurich + QStringLiteral("/passages"));
    EXPECT_EQ(s.clientId(), QStringLiteral("velmora/") + zurich);
    // A byte whose Windows-1252 character is no letter is no plain name.
    EXPECT_FALSE(ReadBrokerSettings("[mqtt]\nhost=b\nstation=a\x80\n", "h").usable());
}

TEST(BrokerSection, TheMachinesNameIsTheStationOnlyWhenItIsAPlainName)
{
    EXPECT_EQ(ReadBrokerSettings("[mqtt]\nhost=b\n", "gate-7.local").station,
              QStringLiteral("gate-7.local"));
    const BrokerSettings odd = ReadBrokerSettings("[mqtt]\nhost=b\n", "my box");
    ASSERT_EQ(odd.errors.size(), 1);
    EXPECT_TRUE(odd.errors[0].contains(QStringLiteral("machine's name")))
        << qPrintable(odd.errors[0]);
}

} // namespace
