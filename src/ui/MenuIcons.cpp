// SPDX-License-Identifier: Apache-2.0
#include "MenuIcons.h"

#include <QPainter>
#include <QPixmap>

namespace velmora {

namespace {

// Two plug halves; joined for "connect", apart with a gap for "disconnect".
QPixmap plug(bool joined)
{
    QPixmap pm(16, 16);
    // A new QPixmap starts with undefined pixels, so it is cleared before anything is drawn.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor body = joined ? QColor(0, 128, 0) : QColor(128, 0, 0);
    p.setPen(Qt::NoPen);
    p.setBrush(body);
    // Worked in whole numbers: with gap 3, gap / 2 is 1, so the left half spans x 1 to 5, the
    // right half starts at 11 and the pins cover 5 to 7, leaving 7 to 11 open. With gap 0 the pins
    // fill 6 to 10 and touch both halves.
    const int gap = joined ? 0 : 3;
    p.drawRect(1, 5, 5 - gap / 2, 6);   // left half
    p.drawRect(10 + gap / 2, 5, 5, 6);  // right half
    p.setBrush(QColor(64, 64, 64));
    p.drawRect(6 - gap / 2, 6, 4 - gap + gap / 2, 1); // pins
    p.drawRect(6 - gap / 2, 9, 4 - gap + gap / 2, 1);
    p.setPen(QPen(body, 2));
    p.drawLine(0, 8, 1, 8);
    p.drawLine(15, 8, 16, 8);
    return pm;
}

} // namespace

QIcon ConnectIcon()
{
    return QIcon(plug(true));
}

QIcon DisconnectIcon()
{
    return QIcon(plug(false));
}

QIcon WindowIcon()
{
    QPixmap pm(32, 32);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(Qt::black);
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(1, 6, 30, 20, 5, 5);
    p.setBrush(QColor(255, 0, 0));
    p.drawEllipse(4, 11, 10, 10);
    // Lines are drawn with the pen alone, and it was switched off for the filled shapes above.
    p.setPen(QPen(QColor(0, 255, 0), 2));
    p.drawLine(18, 16, 28, 16);
    p.drawLine(23, 11, 23, 21);
    return QIcon(pm);
}

} // namespace velmora
