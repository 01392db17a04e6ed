/*
 * Fills the item with the background colour and lays over it a radial gradient of the accent,
 * using the theme accent when the set colour is invalid. The painting goes into a texture a
 * quarter of the item's size on each side.
 */
#include "features/shared/ocean_gradient.h"

#include "core/theme/hc_colors.h"

#include <QPainter>
#include <QRadialGradient>

#include <algorithm>

OceanGradient::OceanGradient(QQuickItem* parent)
    : QQuickPaintedItem(parent) {
    // Opaque painting holds because the first fill covers the whole box.
    setOpaquePainting(true);
    setAcceptedMouseButtons(Qt::NoButton);
}

void OceanGradient::setAccent(const QColor& accent) {
    if (accent == m_accent) return;
    m_accent = accent;
    update();
    emit accentChanged();
}

void OceanGradient::geometryChange(const QRectF& next, const QRectF& previous) {
    QQuickPaintedItem::geometryChange(next, previous);
    const QSize full = next.size().toSize();
    // A quarter on each side, at least 1×1: e.g. a 1280×720 item paints into 320×180, and a 2 px
    // item still gets one pixel.
    setTextureSize(QSize(std::max(1, full.width() / 4), std::max(1, full.height() / 4)));
}

void OceanGradient::paint(QPainter* painter) {
    const QColor base = QColor::fromRgba(HcColors::background);
    const QRectF box(0, 0, width(), height());
    painter->fillRect(box, base);
    const QColor accent = m_accent.isValid() ? m_accent : QColor::fromRgba(HcColors::accent);
    // Alignment (0, -0.05); the radius is 1.8 times the shorter side.
    const QPointF centre(box.width() / 2, box.height() / 2 * 0.95);
    QRadialGradient gradient(centre, 1.8 * std::min(box.width(), box.height()));
    QColor strong = accent;
    strong.setAlphaF(0.13f);
    QColor faint = accent;
    faint.setAlphaF(0.04f);
    // Alpha falls from 0.13 at the centre to 0.04 at 0.55 of the radius and reaches the base
    // colour at the full radius of 1.8 shorter sides, so corners stay tinted.
    gradient.setColorAt(0, strong);
    gradient.setColorAt(0.55, faint);
    gradient.setColorAt(1, base);
    painter->fillRect(box, gradient);
}
