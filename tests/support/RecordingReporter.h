// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "core/ErrorReporter.h"

#include <QStringList>

namespace velmora::test {

// Keeps the reported messages in order, so that a test can look at them afterwards.
class RecordingReporter final : public ErrorReporter
{
public:
    void report(const QString &message) override { messages.append(message); }
    QStringList messages;
};

} // namespace velmora::test
