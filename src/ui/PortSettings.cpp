// SPDX-License-Identifier: Apache-2.0
#include "PortSettings.h"

#include "core/Errors.h"

namespace velmora {

void ApplyPortSettings(const Settings &settings, PortSet &ports)
{
    for (int n = 1; n <= SlotCount; ++n) {
        try {
            ports[n]->setPort(settings.ports[n].portName);
            ports[n]->setSettings(settings.ports[n].line);
        } catch (const VelmoraError &) {
            // a port that refuses a value keeps the rest of its design values
        }
    }
}

Settings CurrentSettings(const PortSet &ports, const AppState &state)
{
    Settings s;
    for (int n = 1; n <= SlotCount; ++n) {
        s.ports[n].portName = ports[n]->port();
        s.ports[n].line = ports[n]->settings();
    }
    s.tagFileName = state.tagFileName;
    s.maxDelayMs = state.maxDelayMs;
    return s;
}

} // namespace velmora
