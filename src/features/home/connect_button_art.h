#pragma once

#include "core/theme/hc_colors.h"
#include "features/shared/frame_client.h"
#include "services/connection/connection_status.h"

#include <QColor>
#include <QImage>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

// The connect button's drawing: the disc with its gradient, glass, turning globe,
// highlight and rim; the comet ring while connecting; the turning coloured rim while
// connected. Glows and the brand mark are separate items that follow `glow` and `scale`.
// The fixed layers are drawn once per colour and state and only rotated or copied.
//
// Clocks (breathe 2.6 s back and forth, globe 34 s, shimmer 6 s, spin 2.6 s, pop 520 ms,
// press 140 ms) advance only while the item is drawn in an exposed window, and the spin
// and shimmer only in the states that show them.
class ConnectButtonArt : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(ConnectionStatuses::ConnectionStatus status READ status WRITE setStatus NOTIFY statusChanged)
    Q_PROPERTY(QColor primary READ primary WRITE setPrimary NOTIFY coloursChanged)
    Q_PROPERTY(QColor secondary READ secondary WRITE setSecondary NOTIFY coloursChanged)
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged)
    Q_PROPERTY(bool pressed READ pressed WRITE setPressed NOTIFY pressedChanged)
    // Outputs for the glows and the mark, per frame.
    Q_PROPERTY(double glow READ glow NOTIFY frameChanged)
    Q_PROPERTY(double buttonScale READ buttonScale NOTIFY frameChanged)
    // The comet's angle in degrees (tests and screenshots).
    Q_PROPERTY(double spinAngle READ spinAngle NOTIFY frameChanged)
    Q_PROPERTY(bool ticking READ ticking NOTIFY tickingChanged)
public:
    static constexpr double kDisc = 172;

    explicit ConnectButtonArt(QQuickItem* parent = nullptr);

    ConnectionStatus status() const { return m_status; }
    void setStatus(ConnectionStatus status);
    QColor primary() const { return m_primary; }
    void setPrimary(const QColor& colour);
    QColor secondary() const { return m_secondary; }
    void setSecondary(const QColor& colour);
    bool active() const { return m_active; }
    void setActive(bool active);
    bool pressed() const { return m_pressed; }
    void setPressed(bool pressed);
    double glow() const;
    double buttonScale() const;
    double spinAngle() const { return m_spin * 360; }
    bool ticking() const { return m_frames.isTicking(); }

    void paint(QPainter* painter) override;

signals:
    void statusChanged();
    void coloursChanged();
    void activeChanged();
    void pressedChanged();
    void frameChanged();
    void tickingChanged();

protected:
    void itemChange(ItemChange change, const ItemChangeData& value) override;
    void componentComplete() override;

private:
    bool connected() const { return m_status == ConnectionStatus::connected; }
    bool connecting() const {
        return m_status == ConnectionStatus::connecting || m_status == ConnectionStatus::requestingProfile;
    }
    void onTick(qint64 now);
    void updateDemand();
    void dropCaches();
    double breathe() const;

    ConnectionStatus m_status = ConnectionStatus::idle;
    QColor m_primary = QColor::fromRgba(HcColors::accent);
    QColor m_secondary = QColor::fromRgba(HcColors::secondary);
    bool m_active = true;
    bool m_pressed = false;
    FrameClient m_frames;
    qint64 m_last = -1;
    // Clock values, advanced by frame time.
    double m_breatheMs = 0;
    double m_globe = 0;
    double m_shimmer = 0;
    double m_spin = 0;
    double m_pop = 1;
    double m_press = 0;
    // Drawn once per colour and state.
    QImage m_disc;
    QImage m_comet;
    QImage m_rim;
};
