// SPDX-License-Identifier: Apache-2.0
#include "WidgetLook.h"

#include <QPalette>
#include <QWidget>

namespace velmora {

// Turns the displays' named colours and pixel font sizes into Qt objects and colours widgets with
// them; SetColours gets its shades through QColour, which splits the packed value from rgb().
QColor QColour(Colour c)
{
    const auto v = rgb(c);
    return QColor((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
}

QFont PixelFont(const QStringList &families, int pixels, bool bold, bool fixedPitch)
{
    QFont f;
    f.setFamilies(families);
    f.setPixelSize(pixels);
    f.setBold(bold);
    f.setFixedPitch(fixedPitch);
    return f;
}

void SetColours(QWidget *w, std::optional<Colour> background, std::optional<Colour> text)
{
    QPalette p = w->palette();
    if (background)
        p.setColor(QPalette::Window, QColour(*background));
    if (text)
        p.setColor(QPalette::WindowText, QColour(*text));
    w->setPalette(p);
    // Many plain widgets, labels among them, do not paint their Window colour unless this is on.
    w->setAutoFillBackground(true);
}

} // namespace velmora
