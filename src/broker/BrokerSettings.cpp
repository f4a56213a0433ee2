// SPDX-License-Identifier: Apache-2.0
#include "BrokerSettings.h"

#include "core/TextConversion.h"
#include "storage/IniFile.h"

namespace velmora {

namespace {

const QString Section = QStringLiteral("mqtt");

// The wildcards of topic filters may not appear in a topic; a station is one level.
QString TopicText(QString text, bool oneLevel)
{
    for (const QChar reserved : {QLatin1Char('+'), QLatin1Char('#')})
        text.replace(reserved, QLatin1Char('_'));
    if (oneLevel)
        text.replace(QLatin1Char('/'), QLatin1Char('_'));
    while (text.startsWith(QLatin1Char('/')))
        text.remove(0, 1);
    while (text.endsWith(QLatin1Char('/')))
        text.chop(1);
    return text;
}

} // namespace

QString BrokerSettings::passageTopic() const
{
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

QString BrokerSettings::where() const
{
    return host + QLatin1Char(':') + QString::number(port);
}

BrokerSettings ReadBrokerSettings(const QByteArray &iniBytes, const QString &hostName)
{
    const IniFile ini(iniBytes);
    BrokerSettings s;
    s.sectionPresent = !ini.entries(Section).isEmpty();
    const auto text = [&ini](const char *key) {
        return ini.value(Section, QString::fromLatin1(key)).value_or(QString()).trimmed();
    };
    s.host = text("host");
    s.tls = TryStrToInt(text("tls")).value_or(0) != 0;
    s.port = TryStrToInt(text("port")).value_or(s.tls ? BrokerSettings::DefaultTlsPort
                                                      : BrokerSettings::DefaultPort);
    s.caFile = text("ca_file");
    s.keepUntilStored = TryStrToInt(text("keep_until_stored")).value_or(0) != 0;
    s.user = text("user");
    s.password = text("password");
    const QString station = text("station");
    s.station = TopicText(station.isEmpty() ? hostName : station, true);
    if (s.station.isEmpty())
        s.station = QStringLiteral("velmora");
    const QString prefix = text("prefix");
    if (!TopicText(prefix, false).isEmpty())
        s.prefix = TopicText(prefix, false);
    return s;
}

bool HoldsBrokerPassword(const QByteArray &iniBytes)
{
    return !IniFile(iniBytes).value(Section, QStringLiteral("password")).value_or(QString()).isEmpty();
}

} // namespace velmora
