// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

// A tag identifier is 40 bits: a 12-bit prefix and a 28-bit number, "pppp-nnnnnnnnnn" as text.
// Header-only and free of Qt, so the measuring programs split and write it the same way.
constexpr int TagNumberBits = 28;
constexpr std::int64_t TagNumberMask = (std::int64_t(1) << TagNumberBits) - 1;
constexpr std::int64_t TagPrefixMax = 4095;
constexpr std::int64_t TagIdMax = (TagPrefixMax << TagNumberBits) | TagNumberMask;

[[nodiscard]] constexpr std::int32_t TagPrefixOf(std::int64_t tagId)
{
    return static_cast<std::int32_t>(tagId >> TagNumberBits);
}

[[nodiscard]] constexpr std::int32_t TagNumberOf(std::int64_t tagId)
{
    return static_cast<std::int32_t>(tagId & TagNumberMask);
}

// prefix * 2^28 + number: for pieces outside their ranges too, as a tag list's key gives them.
[[nodiscard]] constexpr std::int64_t TagIdOf(std::int64_t prefix, std::int64_t number)
{
    return prefix * (std::int64_t(1) << TagNumberBits) + number;
}

// "pppp-nnnnnnnnnn": the prefix and the number of an identifier of 40 bits, zero-padded.
[[nodiscard]] inline std::string TagIdText(std::int64_t tagId)
{
    std::array<char, 15> text {};
    std::int64_t prefix = TagPrefixOf(tagId);
    std::int64_t number = TagNumberOf(tagId);
    for (int i = 14; i >= 5; --i, number /= 10)
        text[std::size_t(i)] = static_cast<char>('0' + number % 10);
    text[4] = '-';
    for (int i = 3; i >= 0; --i, prefix /= 10)
        text[std::size_t(i)] = static_cast<char>('0' + prefix % 10);
    return std::string(text.data(), text.size());
}

// The identifier "pppp-nnnnnnnnnn" stands for: four and ten decimal digits, the prefix at most
// 4095 and the number below 2^28. Nothing for any other text.
[[nodiscard]] constexpr std::optional<std::int64_t> TagIdFromText(std::string_view text)
{
    if (text.size() != 15 || text[4] != '-')
        return std::nullopt;
    std::int64_t prefix = 0;
    std::int64_t number = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (i == 4)
            continue;
        if (text[i] < '0' || text[i] > '9')
            return std::nullopt;
        std::int64_t &piece = i < 4 ? prefix : number;
        piece = piece * 10 + (text[i] - '0');
    }
    if (prefix > TagPrefixMax || number > TagNumberMask)
        return std::nullopt;
    return TagIdOf(prefix, number);
}

} // namespace velmora
