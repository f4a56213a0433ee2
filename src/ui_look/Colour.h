// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstdint>

namespace velmora {

// The named colours the displays use.
enum class Colour { Lime, Green, Gray, Red, Maroon, Black, White, Silver, BtnFace };

// Packs a colour as 0xRRGGBB: Maroon, 0x800000, is red 128 with no green or blue.
[[nodiscard]] constexpr std::uint32_t rgb(Colour c)
{
    switch (c) {
    case Colour::Lime: return 0x00FF00;
    case Colour::Green: return 0x008000;
    case Colour::Gray: return 0x808080;
    case Colour::Red: return 0xFF0000;
    case Colour::Maroon: return 0x800000;
    case Colour::Black: return 0x000000;
    case Colour::White: return 0xFFFFFF;
    case Colour::Silver: return 0xC0C0C0;
    case Colour::BtnFace: return 0xF0F0F0;
    }
    // Reached only by a value outside the enumeration, as each named colour returns above; such a
    // value gives black.
    return 0;
}

} // namespace velmora
