#include "features/shared/flag_icon.h"

#include "core/theme/flag_colors.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace {

constexpr QRgb kWhite = 0xFFFFFFFF;

// n stripes, each drawn half a pixel taller so no seam shows between them.
void stripes(QPainter& painter, const QRectF& box, std::initializer_list<QRgb> colours) {
    const double h = box.height() / double(colours.size());
    int i = 0;
    for (const QRgb colour : colours) {
        painter.fillRect(QRectF(box.left(), box.top() + i * h, box.width(), h + 0.5),
                         QColor::fromRgba(colour));
        ++i;
    }
}

} // namespace

FlagIcon::FlagIcon(QQuickItem* parent)
    : QQuickPaintedItem(parent) {
    setAcceptedMouseButtons(Qt::NoButton);
}

void FlagIcon::setCode(const QString& code) {
    if (code == m_code) return;
    m_code = code;
    update();
    emit codeChanged();
}

void FlagIcon::paint(QPainter* painter) {
    const double w = width();
    const double h = w * 0.72;
    const QRectF box(0, (height() - h) / 2, w, h);
    painter->setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(box, 0.14 * w, 0.14 * w);
    painter->setClipPath(clip);
    const QString code = m_code.toUpper();
    if (code == QLatin1String("NL")) {
        stripes(*painter, box, {0xFFAE1C28, kWhite, 0xFF21468B});
    } else if (code == QLatin1String("RU")) {
        stripes(*painter, box, {kWhite, 0xFF0039A6, 0xFFD52B1E});
    } else if (code == QLatin1String("FI")) {
        const QColor blue = QColor::fromRgba(0xFF002F6C);
        painter->fillRect(box, Qt::white);
        const double bar = 0.22 * h;
        painter->fillRect(QRectF(box.left(), box.center().y() - bar / 2, w, bar), blue);
        painter->fillRect(QRectF(box.left() + 0.34 * w - bar / 2, box.top(), bar, h), blue);
    } else if (code == QLatin1String("TR")) {
        const QColor red = QColor::fromRgba(0xFFE30A17);
        painter->fillRect(box, red);
        painter->setPen(Qt::NoPen);
        const double r = 0.26 * h;
        const QPointF disc(box.left() + 0.42 * w, box.center().y());
        painter->setBrush(Qt::white);
        painter->drawEllipse(disc, r, r);
        painter->setBrush(red);
        painter->drawEllipse(disc + QPointF(0.35 * r, 0), 0.82 * r, 0.82 * r);
        painter->setBrush(Qt::white);
        painter->drawEllipse(QPointF(box.left() + 0.58 * w, box.center().y()), 0.06 * h, 0.06 * h);
    } else {
        const QList<QRgb> colours = flagColorsFor(code);
        QLinearGradient gradient(box.topLeft(), box.topRight());
        for (int i = 0; i < colours.size(); ++i)
            gradient.setColorAt(colours.size() == 1 ? 0 : double(i) / double(colours.size() - 1),
                                QColor::fromRgba(colours[i]));
        painter->fillRect(box, gradient);
    }
}
