// SPDX-License-Identifier: Apache-2.0
#include "Errors.h"

namespace velmora {

// Builds the exceptions and their operator texts. The message is also kept as UTF-8 because what()
// returns a pointer into it; m_utf8 is made from m_message, which therefore has to be declared
// first.
VelmoraError::VelmoraError(QString message)
    : m_message(std::move(message))
    , m_utf8(m_message.toUtf8())
{}

VelmoraError VelmoraError::cannotOpen(const QString &fullName, const QString &reason)
{
    // Both values go in with one call, so a "%2" inside the file name is not replaced.
    return VelmoraError(QStringLiteral("Cannot open file \"%1\". %2").arg(fullName, reason));
}

VelmoraError VelmoraError::cannotCreate(const QString &fullName, const QString &reason)
{
    return VelmoraError(QStringLiteral("Cannot create file \"%1\". %2").arg(fullName, reason));
}

VelmoraError VelmoraError::notAnInteger(const QString &text)
{
    return VelmoraError(QStringLiteral("'%1' is not a valid integer value").arg(text));
}

VelmoraError VelmoraError::unableToWrite(const QString &settingsPath)
{
    return VelmoraError(QStringLiteral("Unable to write to %1").arg(settingsPath));
}

// Text and code are also kept apart, so a handler need not parse the message.
ComPortError::ComPortError(const QString &text, int code)
    : VelmoraError(QStringLiteral("%1 (Error: %2)").arg(text).arg(code))
    , m_text(text)
    , m_code(code)
{}

} // namespace velmora
