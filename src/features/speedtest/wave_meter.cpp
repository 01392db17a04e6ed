/*
 * Draws the speed test gauge as a rounded tank whose water level follows value/maximum, with a
 * moving crest, sparkles and foam drops. Setters update state and call updateDemand. updateDemand
 * asks the frame client for transient ticks while anything moves, calm ticks otherwise, and none
 * under reduced motion. Each onTick eases the level, moves the foam, advances the settle flash and
 * repaints. The tank background is cached in an image and drawn again after a state or size
 * change, or a new pixel ratio.
 */
#include "features/speedtest/wave_meter.h"

#include "core/theme/hc_colors.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QQuickWindow>

#include <algorithm>
#include <cmath>

namespace {

constexpr double kTwoPi = 2 * M_PI;
constexpr QRgb kTankBase = 0xFF0B1020;
constexpr QRgb kTankDeep = 0xFF122036;
constexpr QRgb kOutline = 0x14F0F5F6;

QColor blend(const QColor& from, const QColor& to, double t) {
    return QColor::fromRgbF(float(from.redF() + (to.redF() - from.redF()) * t),
                            float(from.greenF() + (to.greenF() - from.greenF()) * t),
                            float(from.blueF() + (to.blueF() - from.blueF()) * t),
                            float(from.alphaF() + (to.alphaF() - from.alphaF()) * t));
}

QColor withAlpha(QColor colour, double alpha) {
    colour.setAlphaF(float(std::clamp(alpha, 0.0, 1.0)));
    return colour;
}

} // namespace

// A drop starts at mid-height within 0.25 of the centre. It is aimed upward within ±0.75 rad of
// vertical at 0.45 to 1 tank-fraction per second. Its size is 1.3 to 3.3 px.
void WaveMeter::FoamDrop::respawn(QRandomGenerator& random) {
    life = 0;
    x = 0.5 + (random.generateDouble() - 0.5) * 0.5;
    y = 0.5;
    const double angle = (random.generateDouble() - 0.5) * 1.5 - M_PI / 2;
    const double speed = 0.45 + 0.55 * random.generateDouble();
    vx = std::cos(angle) * speed;
    vy = std::sin(angle) * speed;
    size = 1.3 + 2 * random.generateDouble();
}

// A drop lives 0.85 s while life runs from 0 to 1, with gravity 1.7 added to vy per second. A dead
// drop stays frozen until it is respawned.
void WaveMeter::FoamDrop::advance(double dt) {
    if (life >= 1) return;
    life += dt / 0.85;
    x += vx * dt;
    y += vy * dt;
    vy += 1.7 * dt;
}

const std::array<WaveMeter::Sparkle, 11>& WaveMeter::sparkles() {
    // Fixed seeds make the eleven sparkles sit at the same places in every instance and run; they
    // are built once.
    static const std::array<Sparkle, 11> seeds = [] {
        std::array<Sparkle, 11> made{};
        for (quint32 i = 0; i < made.size(); ++i) {
            QRandomGenerator random(i * 733 + 11);
            const double x = random.generateDouble();
            const double y = random.generateDouble();
            made[i] = {random.generateDouble() * kTwoPi, x, y};
        }
        return made;
    }();
    return seeds;
}

// Crest height at x, given as a fraction of the width. Two sines of different wavelength and drift
// ride on the line (1 − level) × height. Their amplitudes grow with level while running and shrink
// to 35% when calm. For example, level 0.5 and height 200 put the line at 100, with running
// amplitudes of 19.2 and 15.9 px before the slow factor between 0.82 and 1.
double WaveMeter::crestY(double x, double height, double level, double seconds, bool calm) {
    const double l = std::clamp(level, 0.0, 1.0);
    const double c = calm ? 1.0 : 1.0 + 1.4 * level;
    const double t = seconds;
    const double wave = std::sin(kTwoPi * x + 0.4 * t) * (6 * c + 9) +
                        std::sin(2 * kTwoPi * x - 0.65 * t + 1.3) * (7 * c + 4);
    const double y = (1 - l) * height + wave * (0.82 + 0.18 * std::sin(0.1 * t)) * (calm ? 0.35 : 1.0);
    return std::clamp(y, 4.0, std::max(4.0, height - 4));
}

// Idle, and any value outside the four cases, falls through to the colour after the switch.
QColor WaveMeter::tintOf(MeterState state) {
    switch (state) {
    case MeterState::running:
        return QColor::fromRgba(0xFF00D6FF);
    case MeterState::done:
        return QColor::fromRgba(0xFF00B4C8);
    case MeterState::failed:
        return QColor::fromRgba(0xFFE57373);
    case MeterState::idle:
        break;
    }
    return QColor::fromRgba(0x99F0F5F6);
}

WaveMeter::WaveMeter(QQuickItem* parent)
    : QQuickPaintedItem(parent)
    , m_frames(*this, [this](qint64 now) { onTick(now); }) {
    setAcceptedMouseButtons(Qt::NoButton);
    connect(&m_frames, &FrameClient::tickingChanged, this, &WaveMeter::tickingChanged);
    updateCentreText();
}

// For example, 450 out of a maximum of 1000 fills 0.45 of the tank. A maximum of zero or below, or
// the idle state, gives an empty tank.
double WaveMeter::target() const {
    if (m_state == MeterState::idle || m_maximum <= 0) return 0;
    return std::clamp(m_value / m_maximum, 0.0, 1.0);
}

void WaveMeter::setMeterState(MeterState state) {
    if (state == m_state) return;
    const MeterState previous = m_state;
    m_state = state;
    if (previous == MeterState::running) {
        // Leaving the run: the level takes the final figure at once and the glow flashes.
        m_settle = m_reduceMotion ? 1 : 0;
        m_settleStart = m_time;
        m_level = target();
    }
    // Idle empties the tank and ends any flash, overriding the settle that was just set when
    // leaving running.
    if (state == MeterState::idle) {
        m_settle = 1;
        m_level = 0;
    }
    if (m_reduceMotion) m_level = target();
    // The cached background is tinted by state, so it must be drawn again.
    dropCaches();
    updateCentreText();
    updateDemand();
    update();
    emit meterStateChanged();
    emit glowChanged();
}

void WaveMeter::setValue(double value) {
    if (value == m_value) return;
    m_value = value;
    // Only a running gauge glides; a final figure shows at once.
    if (m_reduceMotion || m_state != MeterState::running) {
        m_level = target();
        updateCentreText();
        update();
    }
    updateDemand();
    emit valueChanged();
}

void WaveMeter::setMaximum(double maximum) {
    if (maximum == m_maximum) return;
    m_maximum = maximum;
    if (m_reduceMotion) m_level = target();
    updateCentreText();
    updateDemand();
    update();
    emit valueChanged();
}

// Enabling reduced motion snaps the level, ends the flash and kills every drop, so updateDemand
// then requests no ticks.
void WaveMeter::setReduceMotion(bool reduce) {
    if (reduce == m_reduceMotion) return;
    m_reduceMotion = reduce;
    if (reduce) {
        m_level = target();
        m_settle = 1;
        for (FoamDrop& drop : m_drops)
            drop.life = 1;
    }
    updateCentreText();
    updateDemand();
    update();
    emit reduceMotionChanged();
}

void WaveMeter::componentComplete() {
    QQuickPaintedItem::componentComplete();
    // updateDemand does nothing before completion, so the first demand is set here.
    updateDemand();
}

void WaveMeter::itemChange(ItemChange change, const ItemChangeData& value) {
    QQuickPaintedItem::itemChange(change, value);
    if (change == ItemVisibleHasChanged || change == ItemSceneChange) m_frames.refresh();
}

void WaveMeter::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
    QQuickPaintedItem::geometryChange(newGeometry, oldGeometry);
    // The cache is sized to the item, so a resize discards it and the next paint draws it again.
    if (newGeometry.size() != oldGeometry.size()) dropCaches();
}

void WaveMeter::updateDemand() {
    if (!isComponentComplete()) return;
    if (m_reduceMotion) {
        m_frames.setWanted(FrameTicker::Demand::none);
        return;
    }
    const bool dropsAlive =
        std::any_of(m_drops.begin(), m_drops.end(), [](const FoamDrop& d) { return d.alive(); });
    const bool moving = std::abs(target() - m_level) > 0.0005;
    // The same 0.0005 threshold snaps the level in onTick, so demand falls back to calm once the
    // level lands and the foam dies.
    const bool busy = m_state == MeterState::running || m_settle < 1 || moving || dropsAlive;
    m_frames.setWanted(busy ? FrameTicker::Demand::transient : FrameTicker::Demand::calm);
}

void WaveMeter::updateCentreText() {
    // The figure is the eased level times maximum, so it counts up with the water instead of
    // jumping to the value.
    const QString text = m_state == MeterState::idle ? SpeedTestView::formatMbps(std::nullopt)
                                                     : SpeedTestView::formatMbps(m_level * m_maximum);
    if (text == m_centreText) return;
    m_centreText = text;
    emit centreTextChanged();
}

void WaveMeter::onTick(qint64 now) {
    const double seconds = double(now) / 1000.0;
    // The first tick assumes one 60 Hz frame. Later gaps are clamped to 0.25 s so a stalled clock
    // does not fling the water or the foam.
    const double dt = m_lastTime < 0 ? 1.0 / 60 : std::clamp(seconds - m_lastTime, 0.0, 0.25);
    m_lastTime = seconds;
    m_time = seconds;

    // The per-frame easing of a 60-frame second, whatever the frame rate.
    const double goal = target();
    // For example, at 30 fps dt × 60 = 2, so the level closes 1 − (1 − kEasing)² of the gap, the
    // same as two 60 fps frames.
    m_level += (goal - m_level) * (1 - std::pow(1 - kEasing, dt * 60));
    if (std::abs(goal - m_level) < 0.0005) m_level = goal;

    if (m_state == MeterState::running) {
        // Foam spawns at 1 + 7 × level drops per second; level 0.5 gives 4.5 per second. When no
        // slot is dead, that spawn is dropped, not queued.
        m_spawn += dt * (7 * m_level + 1);
        while (m_spawn >= 1) {
            m_spawn -= 1;
            const auto dead =
                std::find_if(m_drops.begin(), m_drops.end(), [](const FoamDrop& d) { return !d.alive(); });
            if (dead != m_drops.end()) dead->respawn(m_random);
        }
    }
    for (FoamDrop& drop : m_drops)
        drop.advance(dt);
    if (m_settle < 1) {
        // The glow properties depend on the settle, so glowChanged is emitted on each tick until
        // it reaches 1.
        m_settle = std::min(1.0, (m_time - m_settleStart) / kSettleSeconds);
        emit glowChanged();
    }

    updateCentreText();
    updateDemand();
    update();
    emit frameChanged();
}

double WaveMeter::glowOpacity() const {
    // Completion flashes: brighter and wider at first, back to the resting glow over the settle.
    const double fade = m_state == MeterState::done ? 1 - m_settle : 0;
    // Opacity rests at 0.1. Just after done it starts at 0.28 and fades back as the settle reaches
    // 1.
    return std::clamp(0.1 + 0.18 * fade, 0.0, 0.4);
}

double WaveMeter::glowSpread() const {
    return m_state == MeterState::done ? 8 * (1 - m_settle) : 4;
}

void WaveMeter::dropCaches() {
    m_tank = QImage();
}

// Renders the background at device resolution. A vertical gradient runs from the base colour,
// through a 14% tint of the state at 60%, to a blend with kTankDeep at the bottom, filled inside
// the rounded rectangle.
void WaveMeter::drawCaches(qreal dpr) {
    const QSizeF tank = size();
    const QColor tint = tintOf(m_state);

    // The tank's background, outside its rounded shape transparent.
    m_tank = QImage((tank * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
    m_tank.setDevicePixelRatio(dpr);
    m_tank.fill(Qt::transparent);
    QPainter p(&m_tank);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor base = QColor::fromRgba(kTankBase);
    QLinearGradient gradient(0, 0, 0, tank.height());
    gradient.setColorAt(0.0, base);
    gradient.setColorAt(0.6, blend(base, tint, 0.14));
    gradient.setColorAt(1.0, blend(base, QColor::fromRgba(kTankDeep), 0.65));
    p.setPen(Qt::NoPen);
    p.setBrush(gradient);
    p.drawRoundedRect(QRectF(QPointF(0, 0), tank), kRadius, kRadius);
}

void WaveMeter::paint(QPainter* painter) {
    const QRectF tank(QPointF(0, 0), size());
    // A tank smaller than twice the corner radius in either direction draws nothing.
    if (tank.width() < 2 * kRadius || tank.height() < 2 * kRadius) return;
    const qreal dpr = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    // The cache is drawn again when it was dropped or the window's pixel ratio no longer matches
    // it.
    if (m_tank.isNull() || !qFuzzyCompare(m_tank.devicePixelRatio(), dpr)) drawCaches(dpr);
    painter->setRenderHint(QPainter::Antialiasing);
    painter->drawImage(QPointF(0, 0), m_tank);

    const double w = tank.width();
    const double h = tank.height();
    const double t = m_reduceMotion ? 0 : m_time;
    const bool calm = m_state != MeterState::running;
    const QColor tint = tintOf(m_state);
    const QColor base = QColor::fromRgba(kTankBase);

    painter->save();
    // Everything in the water stays inside the tank's rounded shape.
    QPainterPath tankShape;
    tankShape.addRoundedRect(QRectF(0, 0, w, h), kRadius, kRadius);
    painter->setClipPath(tankShape);
    m_crest.resize(kCrestPoints);
    // top records the highest crest point (the smallest y), so the water gradient starts at the
    // crest rather than the top of the tank.
    double top = h;
    for (int i = 0; i < kCrestPoints; ++i) {
        const double fraction = double(i) / (kCrestPoints - 1);
        m_crest[size_t(i)] = QPointF(w * fraction, crestY(fraction, h, m_level, t, calm));
        top = std::min(top, m_crest[size_t(i)].y());
    }
    QPainterPath water;
    water.moveTo(m_crest.front());
    for (size_t i = 1; i < m_crest.size(); ++i)
        water.lineTo(m_crest[i]);
    water.lineTo(w, h);
    water.lineTo(0, h);
    water.closeSubpath();

    QLinearGradient fill(0, top, 0, h);
    fill.setColorAt(0, withAlpha(tint, 0.55 + 0.15 * m_level));
    fill.setColorAt(1, withAlpha(blend(tint, base, 0.8), 0.92));
    painter->setPen(Qt::NoPen);
    painter->setBrush(fill);
    painter->drawPath(water);

    QPen crestPen(withAlpha(blend(tint, Qt::white, 0.55), 0.88), 1.6 + 1.6 * m_level);
    crestPen.setCapStyle(Qt::RoundCap);
    crestPen.setJoinStyle(Qt::RoundJoin);
    painter->setPen(crestPen);
    painter->setBrush(Qt::NoBrush);
    painter->drawPolyline(m_crest.data(), int(m_crest.size()));

    painter->setPen(Qt::NoPen);
    if (!m_reduceMotion) {
        // A sparkle shows only while its twinkle exceeds 1 − (0.3 + 0.4 × level), which is 0.7 at
        // level 0 and 0.3 at level 1. g rescales the excess to 0–1 for size and alpha.
        const double threshold = 1 - (0.3 + 0.4 * m_level);
        for (const Sparkle& sparkle : sparkles()) {
            const double crest = crestY(sparkle.x, h, m_level, t, calm);
            // Sparkles are skipped when the crest is within 6 px of the bottom. The others lie
            // between 6 px under the crest and the bottom.
            if (crest > h - 6) continue;
            const double twinkle = 0.5 + 0.5 * std::sin(2.4 * t + sparkle.phase);
            if (twinkle <= threshold) continue;
            const double g = (twinkle - threshold) / (1 - threshold);
            const double y = crest + 6 + (h - crest - 6) * sparkle.y;
            const double radius = 0.7 + 1.5 * g;
            painter->setBrush(withAlpha(Qt::white, 0.85 * g));
            painter->drawEllipse(QPointF(sparkle.x * w, y), radius, radius);
        }
        for (const FoamDrop& drop : m_drops) {
            if (!drop.alive()) continue;
            const double f = 1 - drop.life;
            const double radius = drop.size * (0.4 + 0.6 * f);
            painter->setBrush(withAlpha(Qt::white, 0.9 * f));
            painter->drawEllipse(QPointF(drop.x * w, drop.y * h), radius, radius);
        }
    }

    painter->setClipping(false);
    // The outline is drawn without the clip and inset 0.7 px, half of its 1.4 px pen, so the whole
    // stroke stays inside the item.
    painter->setPen(QPen(QColor::fromRgba(kOutline), 1.4));
    painter->setBrush(Qt::NoBrush);
    painter->drawRoundedRect(QRectF(0.7, 0.7, w - 1.4, h - 1.4), kRadius, kRadius);
    painter->restore();
}
