#pragma once

#include <QColor>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

// The light a blurred circle casts: a circle of `radius` grown by `spread`, blurred by
// `blur` (as a shadow's blur radius). Painted once per colour and size; screens animate
// only its opacity. The item must be large enough to hold the blur (centred in it).
class SoftGlow : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY changed)
    Q_PROPERTY(double radius READ radius WRITE setRadius NOTIFY changed)
    Q_PROPERTY(double blur READ blur WRITE setBlur NOTIFY changed)
    Q_PROPERTY(double spread READ spread WRITE setSpread NOTIFY changed)
public:
    explicit SoftGlow(QQuickItem* parent = nullptr);

    QColor color() const { return m_color; }
    void setColor(const QColor& color);
    double radius() const { return m_radius; }
    void setRadius(double radius);
    double blur() const { return m_blur; }
    void setBlur(double blur);
    double spread() const { return m_spread; }
    void setSpread(double spread);

    void paint(QPainter* painter) override;

signals:
    void changed();

private:
    void set(double& field, double value);

    QColor m_color = Qt::white;
    double m_radius = 50;
    double m_blur = 20;
    double m_spread = 0;
};
