// SPDX-License-Identifier: Apache-2.0
#include "ShapeWidget.h"

#include <QPainter>

namespace velmora {

ShapeWidget::ShapeWidget(Kind kind, QColor fill, QWidget *parent)
    : QWidget(parent)
    , m_kind(kind)
    , m_fill(fill)
{}

void ShapeWidget::setFill(const QColor &fill)
{
    // Setting the colour already shown costs no repaint.
    if (fill == m_fill)
        return;
    m_fill = fill;
    update();
}

void ShapeWidget::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(m_fill);
    // Half a pixel inwards on each side keeps the one-pixel outline inside the widget: at width 20
    // the path runs from 0.5 to 19.5 and the pen covers 0 to 20.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    if (m_kind == Kind::Circle) {
        // The shorter side sets the diameter, so the circle stays round and centred in an oblong
        // widget.
        const qreal d = qMin(r.width(), r.height());
        p.drawEllipse(QRectF(r.center().x() - d / 2, r.center().y() - d / 2, d, d));
    } else {
        const qreal radius = qMin(r.width(), r.height()) / 4;
        p.drawRoundedRect(r, radius, radius);
    }
}

} // namespace velmora
