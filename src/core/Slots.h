// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <array>

namespace velmora {

// Reader slots count from 1 as the operator sees them; index 0 of a slot array stays unused.
inline constexpr int SlotCount = 8;

template<typename T> using SlotArray = std::array<T, SlotCount + 1>;

} // namespace velmora
