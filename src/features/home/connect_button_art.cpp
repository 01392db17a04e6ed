/*
 * Paints the connect button as a QQuickPaintedItem animated by frame ticks from a FrameClient. The
 * setters store state, drop the cached images when the drawing would differ, and tell the frame
 * client whether fast (transient) or calm frames are wanted. onTick() advances every clock by
 * elapsed frame time, then asks for a repaint and emits frameChanged. paint() scales around the
 * centre by buttonScale() and draws the rim, disc, globe, outline and comet. Cached layers are
 * built lazily at the window's pixel ratio.
 */
#include "features/home/connect_button_art.h"
#include "core/theme/hc_colors.h"

#include "features/shared/globe_painter.h"

#include <QConicalGradient>
#include <QPainter>
#include <QQuickWindow>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>

namespace {

constexpr double kBreatheMs = 2600;
constexpr double kGlobeMs = 34000;
constexpr double kShimmerMs = 6000;
constexpr double kSpinMs = 2600;
constexpr double kPopMs = 520;
constexpr double kPressMs = 140;
// The rim image is 6 units wider than kDisc (178 against 172), so 3 units of it show around the
// disc.
constexpr double kRimDisc = 178;

QColor withAlpha(QColor colour, double alpha) {
    colour.setAlphaF(float(alpha));
    return colour;
}

// An ease that overshoots and settles at 1. For example, t = 0.2 gives 0.25 · sin(π/2) + 1 = 1.25.
// buttonScale() clamps the result to 0..1.
double elasticOut(double t) {
    if (t <= 0) return 0;
    if (t >= 1) return 1;
    constexpr double period = 0.4;
    return std::pow(2.0, -10 * t) * std::sin((t - period / 4) * 2 * M_PI / period) + 1;
}

// Sized in device pixels, rounded up, and tagged with dpr so it draws at logical size. For
// example, 172 at dpr 1.5 gives a 258-pixel square.
QImage canvas(double size, qreal dpr) {
    QImage image(QSize(int(std::ceil(size * dpr)), int(std::ceil(size * dpr))),
                 QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::transparent);
    return image;
}

} // namespace

ConnectButtonArt::ConnectButtonArt(QQuickItem* parent)
    : QQuickPaintedItem(parent)
    , m_frames(*this, [this](qint64 now) { onTick(now); }) {
    // The item takes no mouse buttons; the pressed state arrives through the property instead.
    setAcceptedMouseButtons(Qt::NoButton);
    connect(&m_frames, &FrameClient::tickingChanged, this, &ConnectButtonArt::tickingChanged);
}

void ConnectButtonArt::componentComplete() {
    QQuickPaintedItem::componentComplete();
    // An item created while already connected still plays the pop from its start.
    if (connected()) m_pop = 0;
    // updateDemand() does nothing before completion, so the first demand is set here.
    updateDemand();
}

void ConnectButtonArt::setStatus(ConnectionStatus status) {
    if (status == m_status) return;
    const bool wasConnecting = connecting();
    m_status = status;
    // Connecting after requesting a profile carries on turning from where it is.
    if (!connecting() || !wasConnecting) m_spin = 0;
    if (connected()) m_pop = 0;
    // The disc's gradient and both rings depend on the status, so they are rebuilt on the next
    // paint.
    dropCaches();
    updateDemand();
    emit statusChanged();
    emit frameChanged();
}

void ConnectButtonArt::setPrimary(const QColor& colour) {
    if (colour == m_primary) return;
    m_primary = colour;
    dropCaches();
    emit coloursChanged();
}

void ConnectButtonArt::setSecondary(const QColor& colour) {
    if (colour == m_secondary) return;
    m_secondary = colour;
    dropCaches();
    emit coloursChanged();
}

void ConnectButtonArt::setActive(bool active) {
    if (active == m_active) return;
    m_active = active;
    // Deactivating also releases the press, so the press animation returns to rest.
    if (!active) m_pressed = false;
    dropCaches();
    updateDemand();
    emit activeChanged();
}

void ConnectButtonArt::setPressed(bool pressed) {
    // An inactive button never reads as pressed.
    pressed = pressed && m_active;
    if (pressed == m_pressed) return;
    m_pressed = pressed;
    updateDemand();
    emit pressedChanged();
}

void ConnectButtonArt::dropCaches() {
    m_disc = QImage();
    m_comet = QImage();
    m_rim = QImage();
    // Images are rebuilt lazily in paint(); update() schedules that paint.
    update();
}

void ConnectButtonArt::itemChange(ItemChange change, const ItemChangeData& value) {
    QQuickPaintedItem::itemChange(change, value);
    if (change == ItemVisibleHasChanged || change == ItemSceneChange) {
        // Showing, hiding or moving to another window changes whether frames should come. m_last =
        // -1 makes the next tick restart the clock instead of counting the pause.
        m_frames.refresh();
        m_last = -1;
    }
}

void ConnectButtonArt::updateDemand() {
    // Before completion QML may set properties in any order; componentComplete() sets demand once
    // afterwards.
    if (!isComponentComplete()) return;
    // Fast frames are wanted while the comet turns, the pop runs, or the press has not reached its
    // target; otherwise calm frames suffice.
    const bool transient = connecting() || m_pop < 1 || m_press != (m_pressed ? 1.0 : 0.0);
    m_frames.setWanted(transient ? FrameTicker::Demand::transient : FrameTicker::Demand::calm);
}

double ConnectButtonArt::breathe() const {
    // A triangle wave over 0..1..0. For example, m_breatheMs = 3900 gives fmod 3900 / 2600 = 1.5,
    // folded to 0.5.
    const double phase = std::fmod(m_breatheMs, 2 * kBreatheMs) / kBreatheMs;
    return phase <= 1 ? phase : 2 - phase;
}

double ConnectButtonArt::glow() const {
    const double br = breathe();
    // The glow swings between 0.22 and 0.34 when connected, and between 0.14 and 0.24 otherwise.
    return connected() ? 0.22 + 0.12 * br : 0.14 + 0.10 * br;
}

double ConnectButtonArt::buttonScale() const {
    // A full press shrinks the button by 4.5%.
    double scale = 1 - 0.045 * m_press;
    if (connected()) {
        const double e = std::clamp(elasticOut(m_pop), 0.0, 1.0);
        // During the pop the button starts 2% smaller and grows back. For example, e = 0.5 gives
        // 0.99. Breathing then adds up to 1.2%.
        scale *= (e < 1 ? 1 - 0.02 * (1 - e) : 1.0) * (1 + 0.012 * breathe());
    }
    return scale;
}

void ConnectButtonArt::onTick(qint64 now) {
    // The first frame after a pause only sets the clock: nothing jumps.
    const double dt = m_last < 0 ? 0 : double(std::clamp<qint64>(now - m_last, 0, 250));
    m_last = now;
    m_breatheMs += dt;
    // Globe, shimmer and spin are kept in turns, 0 to 1, wrapping.
    m_globe = std::fmod(m_globe + dt / kGlobeMs, 1.0);
    if (connected()) m_shimmer = std::fmod(m_shimmer + dt / kShimmerMs, 1.0);
    if (connecting()) m_spin = std::fmod(m_spin + dt / kSpinMs, 1.0);
    if (m_pop < 1) m_pop = std::min(1.0, m_pop + dt / kPopMs);
    const double target = m_pressed ? 1.0 : 0.0;
    if (m_press != target) {
        // The press moves linearly, covering the full range in 140 ms. A 16 ms frame moves it
        // about 0.11.
        const double step = dt / kPressMs;
        m_press = target > m_press ? std::min(target, m_press + step) : std::max(target, m_press - step);
    }
    // Demand is checked after advancing, so frames fall back to calm once the pop and press
    // settle.
    updateDemand();
    update();
    emit frameChanged();
}

void ConnectButtonArt::paint(QPainter* painter) {
    // Without a window the images are built at ratio 1.
    const qreal dpr = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    const QPointF centre(width() / 2, height() / 2);
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->translate(centre);
    const double scale = buttonScale();
    painter->scale(scale, scale);

    // Draws a square cached image centred on the origin, turned by turns × 360 degrees. The size
    // is converted back to logical units first.
    const auto drawRotated = [&](const QImage& image, double turns) {
        const double size = image.width() / image.devicePixelRatio();
        painter->save();
        painter->rotate(turns * 360);
        painter->drawImage(QPointF(-size / 2, -size / 2), image);
        painter->restore();
    };

    if (connected()) {
        if (m_rim.isNull()) {
            m_rim = canvas(kRimDisc, dpr);
            QPainter p(&m_rim);
            p.setRenderHint(QPainter::Antialiasing);
            // The sweep goes primary, secondary, primary, so the colour matches where the gradient
            // wraps.
            QConicalGradient sweep(QPointF(kRimDisc / 2, kRimDisc / 2), 90);
            sweep.setColorAt(0, withAlpha(m_primary, 0.5));
            sweep.setColorAt(0.5, withAlpha(m_secondary, 0.5));
            sweep.setColorAt(1, withAlpha(m_primary, 0.5));
            p.setPen(Qt::NoPen);
            p.setBrush(sweep);
            p.drawEllipse(QRectF(0, 0, kRimDisc, kRimDisc));
        }
        // The rim is drawn first, so the disc covers all but its outer 3 units.
        drawRotated(m_rim, m_shimmer);
    }

    if (m_disc.isNull()) {
        m_disc = canvas(kDisc, dpr);
        QPainter p(&m_disc);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF box(0, 0, kDisc, kDisc);
        const double r = kDisc / 2;
        // The gradient's centre sits up and left of the middle, giving the disc depth.
        QRadialGradient depth(QPointF(r - 0.3 * r, r - 0.4 * r), 1.1 * r);
        depth.setColorAt(0, withAlpha(m_primary, connected() ? 0.2 : 0.09));
        depth.setColorAt(0.55, withAlpha(QColor::fromRgba(0xFF0F1E2E), 0.3));
        depth.setColorAt(1, withAlpha(QColor::fromRgba(HcColors::background), 0.42));
        p.setPen(Qt::NoPen);
        p.setBrush(depth);
        p.drawEllipse(box);
        // Frosted glass over a background that is itself a soft gradient.
        p.setBrush(withAlpha(Qt::white, 0.02));
        p.setPen(QPen(withAlpha(Qt::white, 0.14), 1));
        p.drawEllipse(box.adjusted(0.5, 0.5, -0.5, -0.5));
        const double spot = 0.34 * kDisc;
        const QRectF highlight(0.20 * kDisc, 0.16 * kDisc, spot, spot);
        QRadialGradient shine(highlight.center(), spot / 2);
        shine.setColorAt(0, withAlpha(Qt::white, 0.2));
        shine.setColorAt(1, withAlpha(Qt::white, 0));
        p.setPen(Qt::NoPen);
        p.setBrush(shine);
        p.drawEllipse(highlight);
    }
    // The cached disc is drawn centred on the origin, under the current scale.
    painter->drawImage(QPointF(-kDisc / 2, -kDisc / 2), m_disc);

    painter->save();
    // The globe is faded (0.62 connected, 0.4 otherwise); save and restore keep that opacity off
    // later layers.
    painter->setOpacity(connected() ? 0.62 : 0.4);
    GlobePainter::paint(*painter, QRectF(-kDisc / 2, -kDisc / 2, kDisc, kDisc), m_primary, m_globe);
    painter->restore();

    const double rimWidth = connected() ? 2.2 : 1.2;
    painter->setBrush(Qt::NoBrush);
    painter->setPen(QPen(withAlpha(m_primary, connected() ? 0.55 : 0.3), rimWidth));
    // The radius is reduced by half the pen width, so the stroke stays inside the disc.
    painter->drawEllipse(QPointF(0, 0), kDisc / 2 - rimWidth / 2, kDisc / 2 - rimWidth / 2);

    if (connecting()) {
        if (m_comet.isNull()) {
            m_comet = canvas(kDisc, dpr);
            QPainter p(&m_comet);
            p.setRenderHint(QPainter::Antialiasing);
            const double r = kDisc / 2 - 4;
            // The stroke fades from transparent to primary at its middle and back, so turning it
            // reads as a comet with a tail.
            QConicalGradient sweep(QPointF(kDisc / 2, kDisc / 2), 0);
            sweep.setColorAt(0, withAlpha(m_secondary, 0));
            sweep.setColorAt(0.5, withAlpha(m_primary, 0.8));
            sweep.setColorAt(1, withAlpha(m_primary, 0));
            QPen pen(QBrush(sweep), 2.2);
            pen.setCapStyle(Qt::RoundCap);
            p.setPen(pen);
            p.drawEllipse(QPointF(kDisc / 2, kDisc / 2), r, r);
        }
        drawRotated(m_comet, m_spin);
    }
}
