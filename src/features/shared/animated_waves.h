#pragma once

#include "core/theme/hc_colors.h"
#include "features/shared/frame_client.h"
#include "features/shared/wave_phase.h"

#include <QColor>
#include <QImage>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

#include <array>

// The background's wave lines. Each line is drawn once into a strip one wavelength wider
// than the item and moved sideways by its phase, so a frame costs a few copies, not a
// repaint; a strip is drawn again only when the size, colour or (eased) amplitude changes.
// Never takes pointer input.
class AnimatedWaves : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
    Q_PROPERTY(double speed READ speed WRITE setSpeed NOTIFY speedChanged)
    Q_PROPERTY(double amplitude READ amplitude WRITE setAmplitude NOTIFY amplitudeChanged)
    // 1 to 5 lines from the top of the table; other counts are clamped.
    Q_PROPERTY(int lines READ lines WRITE setLines NOTIFY linesChanged)
    // Whether frames come now (for tests and the benchmark).
    Q_PROPERTY(bool ticking READ ticking NOTIFY tickingChanged)
public:
    struct Line {
        double alpha;
        double amp;        // px at amplitude 1
        double baseline;   // fraction of the height
        double dir;        // turns per 10 s at speed 1, signed
        double wavelength; // periods across the width
    };
    static constexpr std::array<Line, 5> kLines{{
        {0.09, 18, 0.70, 1.0, 1.3},
        {0.08, 24, 0.78, -0.75, 1.05},
        {0.065, 15, 0.86, 1.35, 1.65},
        {0.05, 10, 0.92, -1.1, 2.1},
        {0.04, 7, 0.97, 0.85, 2.6},
    }};

    explicit AnimatedWaves(QQuickItem* parent = nullptr);

    QColor color() const { return m_color; }
    void setColor(const QColor& color);
    double speed() const { return m_speed; }
    void setSpeed(double speed);
    double amplitude() const { return m_amplitude; }
    void setAmplitude(double amplitude);
    int lines() const { return m_lines; }
    void setLines(int lines);
    bool ticking() const { return m_frames.isTicking(); }

    // The horizontal shift of a line's strip, in [0, period) px, for a phase in turns.
    static double stripOffset(const Line& line, double phaseTurns, double width);

signals:
    void colorChanged();
    void speedChanged();
    void amplitudeChanged();
    void linesChanged();
    void tickingChanged();

protected:
    QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData*) override;
    void itemChange(ItemChange change, const ItemChangeData& value) override;
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;
    void componentComplete() override;

private:
    int lineCount() const;
    void retarget();
    void onTick(qint64 now);
    QImage drawStrip(const Line& line, double amplitude, qreal dpr) const;

    QColor m_color = QColor::fromRgba(HcColors::accent);
    double m_speed = 0.9;
    double m_amplitude = 0.9;
    int m_lines = 4;
    WavePhase m_phase;
    FrameClient m_frames;
    // What the strips were last drawn with.
    double m_drawnAmplitude = -1;
    bool m_stripsDirty = true;
};
