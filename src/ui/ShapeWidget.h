// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QColor>
#include <QWidget>

namespace velmora {

// A filled shape without a border of its own: the clock panel's rounded rectangle and the
// recording indicator's circle.
class ShapeWidget : public QWidget
{
    Q_OBJECT
public:
    enum class Kind { RoundRect, Circle };

    ShapeWidget(Kind kind, QColor fill, QWidget *parent = nullptr);

    [[nodiscard]] QColor fill() const { return m_fill; }
    void setFill(const QColor &fill);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Kind m_kind;
    QColor m_fill;
};

} // namespace velmora
