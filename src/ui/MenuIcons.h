// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QIcon>

namespace velmora {

// The 16 x 16 artwork of the menu items "Connect" and "Disconnect" and the window icon.
[[nodiscard]] QIcon ConnectIcon();
[[nodiscard]] QIcon DisconnectIcon();
[[nodiscard]] QIcon WindowIcon();

} // namespace velmora
