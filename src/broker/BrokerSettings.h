// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace velmora {

// The settings file's section "mqtt". The broker link is on when a host is set, and it connects
// only when every key of the section was taken as it stands.
struct BrokerSettings
{
    static constexpr int DefaultPort = 1883;
    static constexpr int DefaultTlsPort = 8883;
    // Longest station and prefix, in characters: far above any host name, far below the
    // 65535 bytes an MQTT string may hold.
    static constexpr int MaxStationLength = 64;
    static constexpr int MaxPrefixLength = 200;

    QString host;
    int port = DefaultPort;
    bool tls = false;
    QString caFile; // with tls: the broker's certificate is checked against this file
    QString user;
    QString password; // never shown, never logged
    QString station; // a plain name: letters, digits, "-", "_", "."
    QString prefix = QStringLiteral("velmora"); // plain names joined by "/": "site/gate"
    bool sectionPresent = false; // some key of the section is set, host or not
    // A passage leaves the outbox once the collector's mark says it is stored, not when the
    // broker has it.
    bool keepUntilStored = false;
    // What the section holds that it does not take, one sentence each, never the password.
    QStringList errors;

    [[nodiscard]] bool enabled() const { return !host.isEmpty(); }
    [[nodiscard]] bool usable() const { return enabled() && errors.isEmpty(); }
    [[nodiscard]] QString passageTopic() const;
    [[nodiscard]] QString statusTopic() const;
    [[nodiscard]] QString storedTopic() const; // the collector's mark for this station
    // "<prefix>/<station>": the station holds no "/", so no two stations share it.
    [[nodiscard]] QString clientId() const;
    // Where the broker is, for messages: host and port, never the user or the password.
    [[nodiscard]] QString where() const;
};

// Reads the section from the settings file's bytes. The station defaults to `hostName`. Names
// are taken as the report shows them: a byte that is not UTF-8 is its Windows-1252 character.
[[nodiscard]] BrokerSettings ReadBrokerSettings(const QByteArray &iniBytes,
                                                const QString &hostName);

// True when the section holds a non-empty password: the file is then for its owner's eyes only.
[[nodiscard]] bool HoldsBrokerPassword(const QByteArray &iniBytes);

} // namespace velmora
