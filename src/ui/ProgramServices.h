// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "TForm1.h"

namespace velmora {

// The window's real surroundings: serial devices, file dialogs, the port settings dialog, the
// desktop's browser.
[[nodiscard]] FormServices ProgramServices(const Clock &clock, const QString &settingsPath,
                                           const QString &settingsFallbackPath = QString());

} // namespace velmora
