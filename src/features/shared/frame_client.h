#pragma once

#include "features/shared/frame_ticker.h"

#include <QObject>
#include <QPointer>

#include <functional>

class QQuickItem;
class QWindow;

// An animated item's link to the shared FrameTicker. The item says what it wants
// (setWanted); frames come only while the item is effectively visible in a window that
// is exposed and not minimised. The item calls refresh() from its itemChange() for
// visibility and window changes; exposure and minimising are watched here.
class FrameClient : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FrameClient)
public:
    using OnTick = std::function<void(qint64 now)>;

    FrameClient(QQuickItem& item, OnTick onTick);
    ~FrameClient() override;

    void setWanted(FrameTicker::Demand demand);
    void refresh();
    // Whether frames come now.
    bool isTicking() const { return m_granted != FrameTicker::Demand::none; }
    // The ticker's clock; 0 before the item is in an engine.
    qint64 now() const;

signals:
    void tickingChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    FrameTicker* ticker();
    void watch(QWindow* window);

    QQuickItem& m_item;
    OnTick m_onTick;
    QPointer<FrameTicker> m_ticker;
    QPointer<QWindow> m_window;
    FrameTicker::Demand m_wanted = FrameTicker::Demand::none;
    FrameTicker::Demand m_granted = FrameTicker::Demand::none;
};
