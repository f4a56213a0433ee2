// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QString>

namespace velmora {

// Told of every passage line the moment it is appended to the passage list.
class PassageSink
{
public:
    virtual ~PassageSink() = default;
    // Must not throw: it runs in the middle of closing a passage.
    virtual void passageRecorded(const QString &line) noexcept = 0;
};

} // namespace velmora
