/*
 * Draws the wire globe as outlines in the given colour blended 32% toward white: meridians as
 * ellipses whose widths follow the spin, three fixed parallels, and a quadrilateral through four
 * of nine points placed on the sphere according to the spin. The painter's state is saved and
 * restored around the drawing.
 */
#include "features/shared/globe_painter.h"

#include "core/theme/hc_blend.h"

#include <QPainter>
#include <QPolygonF>

#include <cmath>

void GlobePainter::paint(QPainter& painter, const QRectF& square, const QColor& colour, double spin) {
    const QColor line = QColor::fromRgba(hcBlend(colour.rgba(), 0xFFFFFFFF, 0.32));
    const double r = 0.46 * square.width();
    const QPointF centre = square.center();
    QColor stroke = line;
    stroke.setAlphaF(0.62f);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(stroke, 1));
    for (int k = 0; k < 4; ++k) {
        // Meridian k lies at k·45° plus spin·180°, and its projected width is |cos| of that angle
        // times the diameter. E.g. k 2 at spin 0 gives cos 90° = 0, and any meridian narrower than
        // 2 px is skipped.
        const double w = std::abs(std::cos(k * M_PI / 4 + spin * M_PI)) * 2 * r;
        if (w >= 2) painter.drawEllipse(centre, w / 2, r);
    }
    for (const double v : {-0.62, 0.0, 0.62}) {
        // The parallel at height v·r has radius sqrt(1−v²)·r, e.g. about 0.78 r for v 0.62, and is
        // drawn flattened to 0.31 of that radius vertically.
        const double q = std::sqrt(1 - v * v);
        painter.drawEllipse(QPointF(centre.x(), centre.y() + v * r), q * r, 0.31 * q * r);
    }
    std::array<QPointF, 9> nodes;
    int n = 0;
    // Each node's x is the sine of its phase plus spin, scaled by the cosine of its latitude; y is
    // the sine of the latitude. Indices run latitude-major, so index 5 is latitude 0.05 at phase
    // 0.85.
    for (const double phi : {-0.5, 0.05, 0.55}) {
        for (const double p : {0.15, 0.62, 0.85})
            nodes[size_t(n++)] =
                centre + QPointF(std::sin(2 * M_PI * (p + spin)) * std::cos(phi) * r, std::sin(phi) * r);
    }
    QPolygonF quad;
    for (const int index : kNodes)
        quad << nodes[size_t(index)];
    QColor edge = line;
    edge.setAlphaF(0.38f);
    painter.setPen(QPen(edge, 0.9));
    painter.drawPolygon(quad);
    QColor dot = line;
    dot.setAlphaF(0.9f);
    painter.setPen(Qt::NoPen);
    painter.setBrush(dot);
    for (const QPointF& point : quad)
        painter.drawEllipse(point, 1.6, 1.6);
    painter.restore();
}
