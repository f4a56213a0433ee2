// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "core/AppState.h"
#include "core/Slots.h"
#include "readers/SerialPort.h"
#include "storage/SettingsFile.h"

#include <memory>

namespace velmora {

using PortSet = SlotArray<std::unique_ptr<SerialPort>>;

// Each port takes its name and line settings from the file; a port that refuses a value keeps
// the rest of its design values.
void ApplyPortSettings(const Settings &settings, PortSet &ports);

// What the settings file keeps: the ports' names and line settings, the tag list and time-out.
[[nodiscard]] Settings CurrentSettings(const PortSet &ports, const AppState &state);

} // namespace velmora
