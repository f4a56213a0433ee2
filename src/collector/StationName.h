// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QString>

namespace velmora {

// A station's name becomes a folder of the collector's: only letters, digits, "-", "_" and ".",
// not starting with "." (no "..", no hidden folder), at most 64 characters. Anything else is
// never used as a path.
[[nodiscard]] bool IsPlainName(const QString &name);

} // namespace velmora
