#pragma once

#include <QColor>
#include <QImage>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

// The light behind the speed test's tank: a rounded rectangle in `color`, blurred with
// a Gaussian of `sigma`, inset by `margin` on every side of the item so the blur fades
// out inside it. Painted once per size and colour; the gauge animates only its opacity
// and scale, which cost no repaint.
class WaveMeterGlow : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY changed)
    Q_PROPERTY(double cornerRadius READ cornerRadius WRITE setCornerRadius NOTIFY changed)
    Q_PROPERTY(double sigma READ sigma WRITE setSigma NOTIFY changed)
    Q_PROPERTY(double margin READ margin WRITE setMargin NOTIFY changed)
public:
    explicit WaveMeterGlow(QQuickItem* parent = nullptr);

    QColor color() const { return m_color; }
    void setColor(const QColor& color);
    double cornerRadius() const { return m_cornerRadius; }
    void setCornerRadius(double radius);
    double sigma() const { return m_sigma; }
    void setSigma(double sigma);
    double margin() const { return m_margin; }
    void setMargin(double margin);

    void paint(QPainter* painter) override;

signals:
    void changed();

private:
    void set(double& field, double value);

    QColor m_color = Qt::white;
    double m_cornerRadius = 26;
    double m_sigma = 26;
    double m_margin = 52;
    QImage m_image;
};
