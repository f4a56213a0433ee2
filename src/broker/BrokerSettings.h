// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QByteArray>
#include <QString>

namespace velmora {

// The settings file's section "mqtt". The broker link is on when a host is set.
struct BrokerSettings
{
    static constexpr int DefaultPort = 1883;
    static constexpr int DefaultTlsPort = 8883;

    QString host;
    int port = DefaultPort;
    bool tls = false;
    QString caFile; // with tls: the broker's certificate is checked against this file
    QString user;
    QString password; // never shown, never logged
    QString station; // one topic level: no "/", "+" or "#"
    QString prefix = QStringLiteral("velmora"); // may have levels of its own: "site/gate"
    bool sectionPresent = false; // some key of the section is set, host or not
    // A passage leaves the outbox once the collector's mark says it is stored, not when the
    // broker has it.
    bool keepUntilStored = false;

    [[nodiscard]] bool enabled() const { return !host.isEmpty(); }
    [[nodiscard]] QString passageTopic() const;
    [[nodiscard]] QString statusTopic() const;
    [[nodiscard]] QString storedTopic() const; // the collector's mark for this station
    // Where the broker is, for messages: host and port, never the user or the password.
    [[nodiscard]] QString where() const;
};

// Reads the section from the settings file's bytes. The station defaults to `hostName`. The
// wildcards "+" and "#" (and "/" in the station) become "_": a topic may not hold them.
[[nodiscard]] BrokerSettings ReadBrokerSettings(const QByteArray &iniBytes,
                                                const QString &hostName);

// True when the section holds a non-empty password: the file is then for its owner's eyes only.
[[nodiscard]] bool HoldsBrokerPassword(const QByteArray &iniBytes);

} // namespace velmora
