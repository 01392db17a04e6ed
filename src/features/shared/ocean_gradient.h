#pragma once

#include "core/theme/hc_colors.h"
#include <QColor>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

// The backdrop's base colour under a wide radial glow of the accent, centred slightly
// above the middle. Painted once per size and colour, then only copied; painted at a
// quarter of the size and stretched, which a gradient this soft does not show, so a
// window-sized fill costs a sixteenth at start-up and while the accent changes.
class OceanGradient : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QColor accent READ accent WRITE setAccent NOTIFY accentChanged)
public:
    explicit OceanGradient(QQuickItem* parent = nullptr);

    QColor accent() const { return m_accent; }
    void setAccent(const QColor& accent);

    void paint(QPainter* painter) override;

signals:
    void accentChanged();

protected:
    void geometryChange(const QRectF& next, const QRectF& previous) override;

private:
    QColor m_accent = QColor::fromRgba(HcColors::accent);
};
