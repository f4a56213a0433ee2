// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QString>
#include <functional>

namespace velmora {

// Where errors of event handlers end up: a message box in the program, a recorder in tests.
class ErrorReporter
{
public:
    virtual ~ErrorReporter() = default;
    virtual void report(const QString &message) = 0;
};

// Runs one event handler; no exception may reach Qt's event loop.
// Returns false when the handler failed (its message already reported).
bool guarded(ErrorReporter &reporter, const std::function<void()> &handler);

} // namespace velmora
