/*
 * Draws a QML item of a few horizontal sine waves that drift sideways. Each wave is drawn once
 * into a texture one period wider than the item. Each frame then only shifts the texture's source
 * rectangle, so the drift costs no redraw. m_phase turns elapsed time into a phase and an easing
 * amplitude whenever speed or amplitude change. FrameClient ticks fast ("transient") while that
 * easing runs, and slowly ("calm") otherwise. Color, line count, size or a new amplitude mark the
 * strips dirty, and updatePaintNode() redraws the textures on the next frame.
 */
#include "features/shared/animated_waves.h"

#include <QPainter>
#include <QPainterPath>
#include <QQuickWindow>
#include <QSGImageNode>

#include <algorithm>
#include <cmath>

namespace {
// Segments across the width, as the wave is sampled.
constexpr int kSegments = 56;
// The pen width in item units. It also pads each strip so the stroke is not cut at the crests.
constexpr double kStroke = 1.6;
} // namespace

AnimatedWaves::AnimatedWaves(QQuickItem* parent)
    : QQuickItem(parent)
    , m_frames(*this, [this](qint64 now) { onTick(now); }) {
    // Required for updatePaintNode() to be called.
    setFlag(ItemHasContents);
    setAcceptedMouseButtons(Qt::NoButton);
    setAcceptHoverEvents(false);
    connect(&m_frames, &FrameClient::tickingChanged, this, &AnimatedWaves::tickingChanged);
}

void AnimatedWaves::setColor(const QColor& color) {
    if (color == m_color) return;
    m_color = color;
    // Color is baked into the textures, so they must be redrawn.
    m_stripsDirty = true;
    update();
    emit colorChanged();
}

void AnimatedWaves::setSpeed(double speed) {
    if (speed == m_speed) return;
    m_speed = speed;
    // Speed and amplitude are eased by m_phase rather than applied at once.
    retarget();
    emit speedChanged();
}

void AnimatedWaves::setAmplitude(double amplitude) {
    if (amplitude == m_amplitude) return;
    m_amplitude = amplitude;
    retarget();
    emit amplitudeChanged();
}

void AnimatedWaves::setLines(int lines) {
    if (lines == m_lines) return;
    m_lines = lines;
    m_stripsDirty = true;
    update();
    emit linesChanged();
}

int AnimatedWaves::lineCount() const {
    // For example, lines = 0 draws one wave, and a value above the table draws every entry of
    // kLines.
    return std::clamp(m_lines, 1, int(kLines.size()));
}

void AnimatedWaves::componentComplete() {
    QQuickItem::componentComplete();
    // The first target is set here because retarget() ignores changes made before completion.
    m_phase.setTarget(m_speed, m_amplitude, m_frames.now());
    m_frames.setWanted(FrameTicker::Demand::calm);
}

void AnimatedWaves::retarget() {
    if (!isComponentComplete()) return;
    m_phase.setTarget(m_speed, m_amplitude, m_frames.now());
    // Fast ticks are needed only while the change eases in. After that the calm rate is enough.
    m_frames.setWanted(m_phase.isEasing() ? FrameTicker::Demand::transient : FrameTicker::Demand::calm);
}

void AnimatedWaves::itemChange(ItemChange change, const ItemChangeData& value) {
    QQuickItem::itemChange(change, value);
    // Lets the frame client start or stop ticking as the item is shown, hidden or moved to another
    // window.
    if (change == ItemVisibleHasChanged || change == ItemSceneChange) m_frames.refresh();
}

void AnimatedWaves::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    // A move alone leaves the strips valid. A new size changes each strip's period and width.
    if (newGeometry.size() != oldGeometry.size()) {
        m_stripsDirty = true;
        update();
    }
}

void AnimatedWaves::onTick(qint64 now) {
    m_phase.advance(now);
    // Once the easing settles, the tick rate drops back without waiting for another property
    // change.
    if (!m_phase.isEasing()) m_frames.setWanted(FrameTicker::Demand::calm);
    update();
}

double AnimatedWaves::stripOffset(const Line& line, double phaseTurns, double width) {
    // The wavelength divides the item width, so it counts waves across the item. For example,
    // width 360 and wavelength 3 give a period of 120.
    const double period = width / line.wavelength;
    // The curve at x equals the strip's curve at x + shift: the strip moves left as the phase grows.
    const double turns = line.dir * phaseTurns;
    // std::floor keeps the fraction in [0, 1) for negative turns too. With dir −1 and phase 0.25:
    // turns −0.25, floor −1, fraction 0.75, offset 90 of the 120 period.
    const double fraction = turns - std::floor(turns);
    return fraction * period;
}

QImage AnimatedWaves::drawStrip(const Line& line, double amplitude, qreal dpr) const {
    const double w = width();
    const double period = w / line.wavelength;
    const double amp = line.amp * amplitude;
    // Two amplitudes of swing plus a stroke width of margin on each side.
    const double height = 2 * amp + 2 * kStroke;
    // One period wider than the item, so any offset in [0, period) still leaves a full item width
    // of curve to show. Width 360, period 120 and dpr 2 give 960 pixels.
    QImage image(QSize(int(std::ceil((w + period) * dpr)), int(std::ceil(height * dpr))),
                 QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor stroke = m_color;
    // The line's own opacity is combined with the alpha of the chosen color.
    stroke.setAlphaF(float(std::clamp(line.alpha, 0.0, 1.0) * m_color.alphaF()));
    QPen pen(stroke, kStroke);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    painter.setPen(pen);
    // The width's sampling, carried over one more period.
    const double step = w / kSegments;
    // For width 360: step ≈ 6.43, (360 + 120) / 6.43 ≈ 74.7, rounded up to 75, plus 1 gives 76
    // points. The last point lies just past the strip's end, so the curve reaches the edge.
    const int points = int(std::ceil((w + period) / step)) + 1;
    QPainterPath path;
    for (int i = 0; i < points; ++i) {
        const double x = i * step;
        // Centred vertically in the strip. A whole number of periods fits the item width, so the
        // curve repeats exactly at x + period.
        const double y = std::sin(2 * M_PI * x / period) * amp + height / 2;
        if (i == 0)
            path.moveTo(x, y);
        else
            path.lineTo(x, y);
    }
    painter.drawPath(path);
    return image;
}

QSGNode* AnimatedWaves::updatePaintNode(QSGNode* old, UpdatePaintNodeData*) {
    const int count = lineCount();
    // A zero-sized item or one without a window draws nothing, and its old node tree is freed.
    if (width() <= 0 || height() <= 0 || !window()) {
        delete old;
        return nullptr;
    }
    QSGNode* root = old ? old : new QSGNode;
    const qreal dpr = window()->effectiveDevicePixelRatio();
    const double amplitude = m_phase.amplitude();
    // While the amplitude eases, this redraws every frame. Once it settles, only the source
    // rectangles move.
    const bool redraw = m_stripsDirty || amplitude != m_drawnAmplitude || root->childCount() != count;
    if (redraw) {
        while (QSGNode* stale = root->firstChild()) {
            root->removeChildNode(stale);
            delete stale;
        }
        for (int i = 0; i < count; ++i) {
            QSGImageNode* node = window()->createImageNode();
            // Each node owns its texture, so deleting a stale node also frees the texture.
            node->setOwnsTexture(true);
            node->setFiltering(QSGTexture::Linear);
            node->setTexture(window()->createTextureFromImage(drawStrip(kLines[size_t(i)], amplitude, dpr)));
            root->appendChildNode(node);
        }
        m_stripsDirty = false;
        m_drawnAmplitude = amplitude;
    }
    QSGNode* child = root->firstChild();
    for (int i = 0; i < count && child; ++i, child = child->nextSibling()) {
        auto* node = static_cast<QSGImageNode*>(child);
        const Line& line = kLines[size_t(i)];
        // The texture size is in pixels. Dividing by dpr gives item units for placement.
        const QSizeF strip = node->texture()->textureSize() / dpr;
        const double offset = stripOffset(line, m_phase.phaseTurns(), width());
        // Centres the strip on its line's baseline, a fraction of the item's height.
        const double y = height() * line.baseline - strip.height() / 2;
        node->setRect(QRectF(0, y, width(), strip.height()));
        // A window one item width wide, slid along the wider strip by the phase offset, in texture
        // pixels.
        node->setSourceRect(QRectF(offset * dpr, 0, width() * dpr, strip.height() * dpr));
    }
    return root;
}
