// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstdint>

namespace velmora {

// A tag identifier is 40 bits: a 12-bit prefix and a 28-bit number, "pppp-nnnnnnnnnn" as text.
// Header-only and free of Qt, so the measuring programs split it the same way.
constexpr int TagNumberBits = 28;
constexpr std::int64_t TagNumberMask = (std::int64_t(1) << TagNumberBits) - 1;

[[nodiscard]] constexpr std::int32_t TagPrefixOf(std::int64_t tagId)
{
    return static_cast<std::int32_t>(tagId >> TagNumberBits);
}

[[nodiscard]] constexpr std::int32_t TagNumberOf(std::int64_t tagId)
{
    return static_cast<std::int32_t>(tagId & TagNumberMask);
}

[[nodiscard]] constexpr std::int64_t TagIdOf(std::int64_t prefix, std::int64_t number)
{
    return (prefix << TagNumberBits) | number;
}

} // namespace velmora
