#pragma once

#include "features/shared/frame_client.h"
#include "features/speedtest/speed_test_view.h"

#include <QColor>
#include <QImage>
#include <QPointF>
#include <QQuickPaintedItem>
#include <QRandomGenerator>
#include <QtQml/qqmlregistration.h>

#include <array>
#include <vector>

// The speed test's gauge: a tank of water whose level follows the rate (value over
// maximum), with a moving crest, sparkles under it and foam spraying while a test runs.
// The level eases towards its target on every frame, so the gauge and the figure in its
// centre (centreText) glide between the few samples a second instead of jumping.
//
// Frames come from the shared FrameTicker, only while the gauge is drawn: 30 a second
// while running or settling, 15 when calm. With reduceMotion the water stands still,
// the level jumps, nothing sprays or sparkles, and no frames are asked for at all.
//
// The tank's background is drawn once per size and colour; a frame draws the water, the
// sparkles and the foam over it. The glow behind is a separate item (WaveMeterGlow)
// that only fades and grows, following glowOpacity and glowSpread.
class WaveMeter : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(
        SpeedTestViews::MeterState meterState READ meterState WRITE setMeterState NOTIFY meterStateChanged)
    Q_PROPERTY(double value READ value WRITE setValue NOTIFY valueChanged)
    Q_PROPERTY(double maximum READ maximum WRITE setMaximum NOTIFY valueChanged)
    Q_PROPERTY(bool reduceMotion READ reduceMotion WRITE setReduceMotion NOTIFY reduceMotionChanged)
    // The colour that carries the state, for the label and badge beside the gauge.
    Q_PROPERTY(QColor tint READ tint NOTIFY meterStateChanged)
    // The level as a rate: "–" when idle, else level × maximum.
    Q_PROPERTY(QString centreText READ centreText NOTIFY centreTextChanged)
    Q_PROPERTY(double level READ level NOTIFY frameChanged)
    // The gauge's clock in seconds; the screen's pulses and spinners follow it, so
    // they need no frames of their own.
    Q_PROPERTY(double clock READ clock NOTIFY frameChanged)
    Q_PROPERTY(bool ticking READ ticking NOTIFY tickingChanged)
    // The glow behind the tank (WaveMeterGlow): its opacity and how far it spreads, in px.
    // They change only in the flash that marks the end of a test.
    Q_PROPERTY(double glowOpacity READ glowOpacity NOTIFY glowChanged)
    Q_PROPERTY(double glowSpread READ glowSpread NOTIFY glowChanged)
public:
    static constexpr double kMaximum = 250;
    static constexpr double kEasing = 0.08; // per frame at 60 frames a second
    static constexpr double kSettleSeconds = 0.7;
    static constexpr double kRadius = 26;
    static constexpr int kDrops = 10;
    static constexpr int kCrestPoints = 49;

    struct FoamDrop {
        double life = 1; // 1 and more: dead
        double x = 0.5;
        double y = 0.55;
        double vx = 0;
        double vy = 0;
        double size = 2;

        bool alive() const { return life < 1; }
        void respawn(QRandomGenerator& random);
        void advance(double dt);
    };
    struct Sparkle {
        double phase;
        double x;
        double y;
    };

    explicit WaveMeter(QQuickItem* parent = nullptr);

    MeterState meterState() const { return m_state; }
    void setMeterState(MeterState state);
    double value() const { return m_value; }
    void setValue(double value);
    double maximum() const { return m_maximum; }
    void setMaximum(double maximum);
    bool reduceMotion() const { return m_reduceMotion; }
    void setReduceMotion(bool reduce);
    QColor tint() const { return tintOf(m_state); }
    QString centreText() const { return m_centreText; }
    double level() const { return m_level; }
    double clock() const { return m_time; }
    bool ticking() const { return m_frames.isTicking(); }
    double glowOpacity() const;
    double glowSpread() const;
    double settle() const { return m_settle; }

    void paint(QPainter* painter) override;

    // Grey, cyan, teal, red.
    static QColor tintOf(MeterState state);
    // The crest's height at a fraction x of the width, for a tank `height` high.
    static double crestY(double x, double height, double level, double seconds, bool calm);
    static const std::array<Sparkle, 11>& sparkles();

signals:
    void meterStateChanged();
    void valueChanged();
    void reduceMotionChanged();
    void centreTextChanged();
    void frameChanged();
    void tickingChanged();
    void glowChanged();

protected:
    void itemChange(ItemChange change, const ItemChangeData& value) override;
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;
    void componentComplete() override;

private:
    double target() const;
    void onTick(qint64 now);
    void updateDemand();
    void updateCentreText();
    void dropCaches();
    void drawCaches(qreal dpr);

    MeterState m_state = MeterState::idle;
    double m_value = 0;
    double m_maximum = kMaximum;
    bool m_reduceMotion = false;
    FrameClient m_frames;
    double m_level = 0;
    double m_time = 0;
    double m_lastTime = -1;
    double m_spawn = 0;
    double m_settle = 1;
    double m_settleStart = 0;
    std::array<FoamDrop, kDrops> m_drops{};
    QRandomGenerator m_random{1337};
    QString m_centreText;
    // Drawn once per size and colour.
    QImage m_tank;
    std::vector<QPointF> m_crest;
};
