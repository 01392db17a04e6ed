#include "features/speedtest/wave_meter_glow.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// One horizontal and one vertical pass of a box blur over an 8-bit mask; three passes
// come close to a Gaussian.
void boxBlur(QImage& mask, int radius) {
    const int w = mask.width();
    const int h = mask.height();
    std::vector<int> line(size_t(std::max(w, h)));
    const int span = 2 * radius + 1;
    for (int y = 0; y < h; ++y) {
        uchar* row = mask.scanLine(y);
        int sum = 0;
        for (int x = -radius; x <= radius; ++x)
            sum += row[std::clamp(x, 0, w - 1)];
        for (int x = 0; x < w; ++x) {
            line[size_t(x)] = sum / span;
            sum += row[std::min(x + radius + 1, w - 1)] - row[std::max(x - radius, 0)];
        }
        std::copy_n(line.begin(), w, row);
    }
    for (int x = 0; x < w; ++x) {
        int sum = 0;
        for (int y = -radius; y <= radius; ++y)
            sum += mask.scanLine(std::clamp(y, 0, h - 1))[x];
        for (int y = 0; y < h; ++y) {
            line[size_t(y)] = sum / span;
            sum +=
                mask.scanLine(std::min(y + radius + 1, h - 1))[x] - mask.scanLine(std::max(y - radius, 0))[x];
        }
        for (int y = 0; y < h; ++y)
            mask.scanLine(y)[x] = uchar(line[size_t(y)]);
    }
}

} // namespace

WaveMeterGlow::WaveMeterGlow(QQuickItem* parent)
    : QQuickPaintedItem(parent) {
    setAcceptedMouseButtons(Qt::NoButton);
    connect(this, &WaveMeterGlow::changed, this, [this] {
        m_image = QImage();
        update();
    });
    connect(this, &QQuickItem::widthChanged, this, [this] { m_image = QImage(); });
    connect(this, &QQuickItem::heightChanged, this, [this] { m_image = QImage(); });
}

void WaveMeterGlow::set(double& field, double value) {
    if (field == value) return;
    field = value;
    emit changed();
}

void WaveMeterGlow::setColor(const QColor& color) {
    if (color == m_color) return;
    m_color = color;
    emit changed();
}

void WaveMeterGlow::setCornerRadius(double radius) {
    set(m_cornerRadius, radius);
}

void WaveMeterGlow::setSigma(double sigma) {
    set(m_sigma, sigma);
}

void WaveMeterGlow::setMargin(double margin) {
    set(m_margin, margin);
}

void WaveMeterGlow::paint(QPainter* painter) {
    if (width() <= 2 * m_margin || height() <= 2 * m_margin) return;
    if (m_image.isNull()) {
        // At a quarter of the size: the blur is soft enough that the stretch does not show.
        const double scale = 0.25;
        QImage shape(QSize(int(std::ceil(width() * scale)), int(std::ceil(height() * scale))),
                     QImage::Format_ARGB32_Premultiplied);
        shape.fill(Qt::transparent);
        {
            QPainter p(&shape);
            p.setRenderHint(QPainter::Antialiasing);
            p.scale(scale, scale);
            p.setPen(Qt::NoPen);
            p.setBrush(Qt::black);
            p.drawRoundedRect(QRectF(m_margin, m_margin, width() - 2 * m_margin, height() - 2 * m_margin),
                              m_cornerRadius, m_cornerRadius);
        }
        QImage mask = shape.convertToFormat(QImage::Format_Alpha8);
        // Three box passes of width 2r + 1 make a Gaussian of sigma sqrt(r² + r), about r + 0.5.
        const int radius = std::max(1, int(std::lround(m_sigma * scale - 0.5)));
        for (int pass = 0; pass < 3; ++pass)
            boxBlur(mask, radius);
        m_image = QImage(mask.size(), QImage::Format_ARGB32_Premultiplied);
        const QRgb colour = m_color.rgb();
        for (int y = 0; y < mask.height(); ++y) {
            const uchar* alpha = mask.constScanLine(y);
            auto* out = reinterpret_cast<QRgb*>(m_image.scanLine(y));
            for (int x = 0; x < mask.width(); ++x)
                out[x] = qPremultiply(
                    qRgba(qRed(colour), qGreen(colour), qBlue(colour), alpha[x] * m_color.alpha() / 255));
        }
    }
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->drawImage(QRectF(0, 0, width(), height()), m_image);
}
