/*
 * Paints a country flag for a code, matched after uppercasing, into a box as wide as the item and
 * 0.72 as high, centred vertically and clipped to rounded corners. Band flags come from the table
 * below combined with the flag colour table. The Nordic crosses, Japan and Turkey are built from
 * shapes, and every other code gets a left-to-right gradient through its flag colours.
 */
#include "features/shared/flag_icon.h"

#include "core/theme/flag_colors.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <optional>
#include <span>

namespace {

constexpr QRgb kWhite = 0xFFFFFFFF;

// n stripes, each drawn half a pixel longer so no seam shows between them.
void stripes(QPainter& painter, const QRectF& box, std::span<const QRgb> colours, bool vertical = false) {
    // E.g. three colours over a 36 px high box give 12 px bands at y 0, 12 and 24, each 12.5 px
    // high, so each band overlaps the next by half a pixel.
    const double step = (vertical ? box.width() : box.height()) / double(colours.size());
    int i = 0;
    for (const QRgb colour : colours) {
        const QRectF band = vertical ? QRectF(box.left() + i * step, box.top(), step + 0.5, box.height())
                                     : QRectF(box.left(), box.top() + i * step, box.width(), step + 0.5);
        painter.fillRect(band, QColor::fromRgba(colour));
        ++i;
    }
}

// A Nordic cross on `field`, its upright a third of the way in.
void nordicCross(QPainter& painter, const QRectF& box, QRgb field, QRgb cross,
                 std::optional<QRgb> inner = {}) {
    painter.fillRect(box, QColor::fromRgba(field));
    // Draws a horizontal bar through the vertical centre and an upright centred at 0.36 of the
    // width, both of the given thickness.
    const auto bars = [&](QRgb colour, double thickness) {
        painter.fillRect(QRectF(box.left(), box.center().y() - thickness / 2, box.width(), thickness),
                         QColor::fromRgba(colour));
        painter.fillRect(
            QRectF(box.left() + 0.36 * box.width() - thickness / 2, box.top(), thickness, box.height()),
            QColor::fromRgba(colour));
    };
    // The inner cross is half as thick and is laid over the outer one, leaving a rim of the outer
    // colour 0.06 of the height wide on each side.
    bars(cross, 0.24 * box.height());
    if (inner) bars(*inner, 0.12 * box.height());
}

// Flags made only of bands in the colours of the flag table: horizontal unless marked
// vertical; a mirrored flag repeats its first band at the end (red, white, red).
struct BandFlag {
    const char* code;
    bool vertical = false;
    bool mirrored = false;
};

// Codes not listed here fall through to the shape cases and the gradient in paint().
const BandFlag kBandFlags[] = {
    {"NL"}, {"RU"},       {"DE"},       {"AT", false, true}, {"HU"},       {"PL"},       {"UA"},
    {"ID"}, {"FR", true}, {"IT", true}, {"BE", true},        {"IE", true}, {"RO", true},
};

} // namespace

FlagIcon::FlagIcon(QQuickItem* parent)
    : QQuickPaintedItem(parent) {
    // No mouse buttons are accepted, so clicks reach whatever lies beneath the flag.
    setAcceptedMouseButtons(Qt::NoButton);
}

void FlagIcon::setCode(const QString& code) {
    // An unchanged code neither repaints nor emits.
    if (code == m_code) return;
    m_code = code;
    update();
    emit codeChanged();
}

void FlagIcon::paint(QPainter* painter) {
    const double w = width();
    // The box height derives from the width alone; the item's height only positions it. E.g. width
    // 50 and height 40 give a 36 px box starting at y 2.
    const double h = w * 0.72;
    const QRectF box(0, (height() - h) / 2, w, h);
    painter->setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    // Corner radius is 0.14 of the width on both axes.
    clip.addRoundedRect(box, 0.14 * w, 0.14 * w);
    painter->setClipPath(clip);
    const QString code = m_code.toUpper();
    for (const BandFlag& flag : kBandFlags) {
        if (code == QLatin1String(flag.code)) {
            QList<QRgb> colours = flagColorsFor(code);
            // E.g. table colours red and white become the bands red, white, red.
            if (flag.mirrored) colours.append(colours.first());
            stripes(*painter, box, colours, flag.vertical);
            return;
        }
    }
    if (code == QLatin1String("FI")) {
        nordicCross(*painter, box, kWhite, 0xFF002F6C);
    } else if (code == QLatin1String("SE")) {
        nordicCross(*painter, box, 0xFF006AA7, 0xFFFECC02);
    } else if (code == QLatin1String("DK")) {
        nordicCross(*painter, box, 0xFFC60C30, kWhite);
    } else if (code == QLatin1String("NO")) {
        nordicCross(*painter, box, 0xFFEF2B2D, kWhite, 0xFF002868);
    } else if (code == QLatin1String("JP")) {
        painter->fillRect(box, Qt::white);
        painter->setPen(Qt::NoPen);
        painter->setBrush(QColor::fromRgba(0xFFBC002D));
        // Disc of radius 0.3 of the box height at the centre.
        painter->drawEllipse(box.center(), 0.3 * h, 0.3 * h);
    } else if (code == QLatin1String("TR")) {
        const QColor red = QColor::fromRgba(0xFFE30A17);
        painter->fillRect(box, red);
        painter->setPen(Qt::NoPen);
        // Crescent: a white disc of radius 0.26 h at 0.42 of the width is covered by a red disc
        // 0.82 as large, shifted right by 0.35 r. The star is a small white dot at 0.58 of the
        // width.
        const double r = 0.26 * h;
        const QPointF disc(box.left() + 0.42 * w, box.center().y());
        painter->setBrush(Qt::white);
        painter->drawEllipse(disc, r, r);
        painter->setBrush(red);
        painter->drawEllipse(disc + QPointF(0.35 * r, 0), 0.82 * r, 0.82 * r);
        painter->setBrush(Qt::white);
        painter->drawEllipse(QPointF(box.left() + 0.58 * w, box.center().y()), 0.06 * h, 0.06 * h);
    } else {
        // No drawing of its own: the flag's colours blended across.
        const QList<QRgb> colours = flagColorsFor(code);
        QLinearGradient gradient(box.topLeft(), box.topRight());
        for (int i = 0; i < colours.size(); ++i)
            gradient.setColorAt(colours.size() == 1 ? 0 : double(i) / double(colours.size() - 1),
                                QColor::fromRgba(colours[i]));
        painter->fillRect(box, gradient);
    }
}
