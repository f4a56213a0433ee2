// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "ui_look/Colour.h"

#include <QColor>
#include <QFont>
#include <QStringList>
#include <optional>

class QWidget;

namespace velmora {

[[nodiscard]] QColor QColour(Colour c);

// Pixel-sized fonts, as the window was laid out for 96 dots per inch; later families stand in
// where the first is missing.
[[nodiscard]] QFont PixelFont(const QStringList &families, int pixels, bool bold = false,
                              bool fixedPitch = false);

inline const QStringList SansSerif {"MS Sans Serif", "Liberation Sans", "DejaVu Sans",
                                    "Sans Serif"};
inline const QStringList Arial {"Arial", "Liberation Sans", "DejaVu Sans", "Sans Serif"};
inline const QStringList Typewriter {"Lucida Sans Typewriter", "Liberation Mono",
                                     "DejaVu Sans Mono", "Monospace"};

// Background and caption colour of a label-like widget; a colour not given stays as it is.
void SetColours(QWidget *w, std::optional<Colour> background, std::optional<Colour> text);

} // namespace velmora
