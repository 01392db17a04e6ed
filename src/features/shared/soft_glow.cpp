/*
 * Paints a soft radial glow as a Qt Quick item: a solid disc whose edge fades out through a
 * gradient shaped like a Gaussian. Each setter changes the value only when it differs, then
 * schedules a repaint and emits the shared changed signal. paint builds the gradient again from
 * the current colour, radius, spread and blur.
 */
#include "features/shared/soft_glow.h"

#include <QPainter>
#include <QRadialGradient>

#include <algorithm>

SoftGlow::SoftGlow(QQuickItem* parent)
    : QQuickPaintedItem(parent) {
    // The item accepts no mouse buttons, so it never takes a press.
    setAcceptedMouseButtons(Qt::NoButton);
}

void SoftGlow::setColor(const QColor& color) {
    if (color == m_color) return;
    m_color = color;
    update();
    emit changed();
}

// This is shared by the three numeric setters; the exact comparison skips repaints and
// notifications when nothing changed.
void SoftGlow::set(double& field, double value) {
    if (field == value) return;
    field = value;
    update();
    emit changed();
}

void SoftGlow::setRadius(double radius) {
    set(m_radius, radius);
}
void SoftGlow::setBlur(double blur) {
    set(m_blur, blur);
}
void SoftGlow::setSpread(double spread) {
    set(m_spread, spread);
}

void SoftGlow::paint(QPainter* painter) {
    // A blur radius b is a Gaussian of sigma ≈ 0.58 b; the circle's edge then falls from
    // full strength two sigmas inside to nothing two and a half outside.
    const double sigma = std::max(0.5, m_blur * 0.57735 + 0.5);
    const double edge = m_radius + m_spread;
    const double reach = edge + 2.5 * sigma;
    const QPointF centre(width() / 2, height() / 2);
    QRadialGradient gradient(centre, reach);
    const auto at = [&](double distance, double strength) {
        QColor colour = m_color;
        colour.setAlphaF(float(m_color.alphaF() * strength));
        gradient.setColorAt(std::clamp(distance / reach, 0.0, 1.0), colour);
    };
    // Stops are distances divided by reach and clamped to [0, 1]. For example, radius 50, spread 0
    // and blur 20 give sigma ≈ 12.05 and reach ≈ 80.1, so full strength holds out to 25.9 / 80.1 ≈
    // 0.32 and half strength falls at 50 / 80.1 ≈ 0.62.
    at(0, 1);
    at(edge - 2 * sigma, 1);
    at(edge - sigma, 0.84);
    at(edge, 0.5);
    at(edge + sigma, 0.16);
    at(reach, 0);
    painter->setPen(Qt::NoPen);
    painter->setBrush(gradient);
    painter->drawEllipse(centre, reach, reach);
}
