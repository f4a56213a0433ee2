// SPDX-License-Identifier: Apache-2.0
#include "BrokerSettings.h"

#include "core/FileText.h"
#include "storage/IniFile.h"

#include <algorithm>
#include <optional>

namespace velmora {

namespace {

// Turns the "mqtt" section of the settings bytes into a BrokerSettings, and builds the topics,
// client id and display address from its fields. Reading does not stop at a bad value: each
// problem adds a sentence to errors and the field still gets some value, so a caller must ask
// usable() before connecting. The password check at the end parses the bytes afresh and depends on
// none of this.
const QString Section = QStringLiteral("mqtt");
const QStringList Keys {"host",     "port",    "tls",    "ca_file",          "user",
                        "password", "station", "prefix", "keep_until_stored"};

// A value for a message: control characters as \xNN, cut to a readable length.
QString Quoted(const QString &text)
{
    constexpr qsizetype Longest = 60;
    QString out;
    // The cut counts characters of the input, not of the result: a line feed is one of the 60 but
    // comes out as the four characters \x0a.
    for (const QChar c : text.left(Longest)) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else
            out += c;
    }
    if (text.size() > Longest)
        out += QStringLiteral("\u2026");
    return QLatin1Char('"') + out + QLatin1Char('"');
}

// Letters, digits, "-", "_" and ".": nothing a topic filter, the broker's own "$" topics or a
// NUL could make of it.
bool IsPlainName(const QString &name)
{
    // Refusing an empty name also refuses an empty topic level: "site//gate" splits into "site",
    // "" and "gate".
    if (name.isEmpty())
        return false;
    for (const QChar c : name) {
        // The letter and digit tests are Unicode ones, so "Zürich" passes, while "/", "+", "#" and
        // a space do not.
        if (!c.isLetter() && !c.isDigit() && c != QLatin1Char('-') && c != QLatin1Char('_')
            && c != QLatin1Char('.'))
            return false;
    }
    return true;
}

// A decimal number and nothing else, within [low, high].
std::optional<int> StrictNumber(const QString &text, int low, int high)
{
    // Nine digits reach at most 999999999, which fits an int, so the sum below cannot overflow.
    if (text.isEmpty() || text.size() > 9)
        return std::nullopt;
    int value = 0;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
        // "1883" builds up as 1, 18, 188, 1883; leading zeros change nothing.
        value = value * 10 + (c.unicode() - '0');
    }
    if (value < low || value > high)
        return std::nullopt;
    return value;
}

// The order matters: tls is settled first, because both the default port and the ca_file check
// depend on it.
void ReadTls(const IniFile &ini, BrokerSettings &s)
{
    const auto tls = ini.value(Section, QStringLiteral("tls"));
    if (tls && *tls != QLatin1String("0") && *tls != QLatin1String("1"))
        s.errors << QStringLiteral("tls=%1 is neither 0 nor 1; nothing is sent to the broker")
                        .arg(Quoted(*tls));
    // An unreadable tls counts as asked for: the port never drops to the plain one for it.
    s.tls = tls && *tls != QLatin1String("0");
    const auto port = ini.value(Section, QStringLiteral("port"));
    // The default goes in before the key is parsed, so port=70000 with tls=1 leaves 8883 beside
    // the error.
    s.port = s.tls ? BrokerSettings::DefaultTlsPort : BrokerSettings::DefaultPort;
    if (port) {
        if (const auto p = StrictNumber(*port, 1, 65535))
            s.port = *p;
        else
            s.errors << QStringLiteral("port=%1 is not a port number from 1 to 65535")
                            .arg(Quoted(*port));
    }
    s.caFile = ini.value(Section, QStringLiteral("ca_file")).value_or(QString());
    if (!s.caFile.isEmpty() && !s.tls)
        s.errors << QStringLiteral("ca_file is set but tls is not 1: the broker's certificate "
                                   "would not be checked");
}

void ReadNames(const IniFile &ini, const QString &hostName, BrokerSettings &s)
{
    const QString station = ini.value(Section, QStringLiteral("station")).value_or(QString());
    // The machine's name passes through the same check as a configured station, so an unsuitable
    // one is an error until station is set.
    s.station = ShownText(station.isEmpty() ? hostName : station);
    if (!IsPlainName(s.station) || s.station.size() > BrokerSettings::MaxStationLength)
        s.errors << QStringLiteral("station=%1%2 is not a plain name of at most %3 letters, "
                                   "digits, \"-\", \"_\" or \".\"")
                        .arg(Quoted(s.station),
                             station.isEmpty() ? QStringLiteral(" (the machine's name)")
                                               : QString())
                        .arg(BrokerSettings::MaxStationLength);
    const QString prefix = ini.value(Section, QStringLiteral("prefix")).value_or(QString());
    // An empty prefix counts as none: the default from the struct stays.
    if (prefix.isEmpty())
        return;
    s.prefix = ShownText(prefix);
    const QStringList levels = s.prefix.split(QLatin1Char('/'));
    if (!std::all_of(levels.begin(), levels.end(), IsPlainName)
        || s.prefix.size() > BrokerSettings::MaxPrefixLength)
        s.errors << QStringLiteral("prefix=%1 is not plain names joined by \"/\" (letters, "
                                   "digits, \"-\", \"_\" or \".\"; at most %2 characters)")
                        .arg(Quoted(s.prefix))
                        .arg(BrokerSettings::MaxPrefixLength);
}

} // namespace

QString BrokerSettings::passageTopic() const
{
    // Prefix "site/gate" and station "pc1" give "site/gate/pc1/passages".
    return prefix + QLatin1Char('/') + station + QStringLiteral("/passages");
}

QString BrokerSettings::statusTopic() const
{
    return prefix + QLatin1Char('/') + station + QStringLiteral("/status");
}

QString BrokerSettings::storedTopic() const
{
    return prefix + QLatin1Char('/') + station + QStringLiteral("/stored");
}

QString BrokerSettings::clientId() const
{
    // An MQTT broker ends the older connection when a second one brings the same client id, so two
    // running programs must not share both prefix and station.
    return prefix + QLatin1Char('/') + station;
}

QString BrokerSettings::where() const
{
    return host + QLatin1Char(':') + QString::number(port);
}

BrokerSettings ReadBrokerSettings(const QByteArray &iniBytes, const QString &hostName)
{
    const IniFile ini(iniBytes);
    BrokerSettings s;
    const auto entries = ini.entries(Section);
    s.sectionPresent = !entries.isEmpty();
    for (const auto &[key, value] : entries) {
        // A misspelt key is an error rather than a silent default. Only the key is quoted, since
        // the value under a misspelt "password" may be the secret itself.
        if (!Keys.contains(key, Qt::CaseInsensitive))
            s.errors << QStringLiteral("unknown key %1").arg(Quoted(key));
    }
    s.host = ini.value(Section, QStringLiteral("host")).value_or(QString());
    // An empty host passes without an error; it just leaves the link off.
    for (const QChar c : s.host) {
        if (c.unicode() <= 0x20 || c.unicode() == 0x7F) {
            s.errors << QStringLiteral("host=%1 is not a host name").arg(Quoted(s.host));
            // One sentence is enough, however many bad characters the host holds.
            break;
        }
    }
    ReadTls(ini, s);
    s.user = ini.value(Section, QStringLiteral("user")).value_or(QString());
    s.password = ini.value(Section, QStringLiteral("password")).value_or(QString());
    // The publisher hands over credentials only when a user is set, so this password would never
    // be sent.
    if (!s.password.isEmpty() && s.user.isEmpty())
        s.errors << QStringLiteral("a password is set without a user");
    ReadNames(ini, hostName, s);
    if (const auto keep = ini.value(Section, QStringLiteral("keep_until_stored"))) {
        if (*keep != QLatin1String("0") && *keep != QLatin1String("1"))
            s.errors
                << QStringLiteral("keep_until_stored=%1 is neither 0 nor 1").arg(Quoted(*keep));
        // An unreadable value counts as 0 here, but its error already keeps the settings from
        // being usable.
        s.keepUntilStored = *keep == QLatin1String("1");
    }
    return s;
}

bool HoldsBrokerPassword(const QByteArray &iniBytes)
{
    // Looks at the password alone: the answer is true even when the host is missing or other keys
    // are in error.
    return !IniFile(iniBytes)
                .value(Section, QStringLiteral("password"))
                .value_or(QString())
                .isEmpty();
}

} // namespace velmora
