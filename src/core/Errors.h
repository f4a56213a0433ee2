// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QString>
#include <exception>

namespace velmora {

// Every failure the operator may see travels as this exception, carrying the exact text to show.
class VelmoraError : public std::exception
{
public:
    explicit VelmoraError(QString message);
    const QString &message() const noexcept { return m_message; }
    const char *what() const noexcept override { return m_utf8.constData(); }

    static VelmoraError cannotOpen(const QString &fullName, const QString &reason);
    static VelmoraError cannotCreate(const QString &fullName, const QString &reason);
    static VelmoraError notAnInteger(const QString &text);
    static VelmoraError unableToWrite(const QString &settingsPath);

private:
    QString m_message;
    QByteArray m_utf8;
};

// A serial-port failure: "<text> (Error: <code>)", code being the system's error number.
class ComPortError : public VelmoraError
{
public:
    ComPortError(const QString &text, int code);
    int code() const noexcept { return m_code; }
    const QString &text() const noexcept { return m_text; }

private:
    QString m_text;
    int m_code;
};

} // namespace velmora
