/*
 * Links one item to the engine's shared FrameTicker. The item's wanted demand is passed on only
 * while the item is visible in an exposed window that is neither minimised nor hidden; otherwise
 * the demand is withdrawn as none. The ticker is looked up lazily from the item's QML engine. The
 * window is watched with an event filter so that exposure and state changes queue another
 * refresh().
 */
#include "features/shared/frame_client.h"

#include "core/qml/engine_instance.h"

#include <QEvent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

FrameClient::FrameClient(QQuickItem& item, OnTick onTick)
    : m_item(item)
    , m_onTick(std::move(onTick)) {}

FrameClient::~FrameClient() {
    // Withdraws this client's demand so the ticker no longer counts it.
    if (m_ticker) m_ticker->setDemand(this, FrameTicker::Demand::none);
}

FrameTicker* FrameClient::ticker() {
    if (!m_ticker) {
        QQmlEngine* engine = qmlEngine(&m_item);
        if (!engine) return nullptr;
        m_ticker = EngineInstance::find<FrameTicker>(engine);
        if (m_ticker)
            connect(m_ticker, &FrameTicker::tick, this, [this](qint64 now) {
                // Ticks that arrive after the grant has dropped to none are not forwarded to the
                // item.
                if (isTicking()) m_onTick(now);
            });
    }
    return m_ticker;
}

qint64 FrameClient::now() const {
    return m_ticker ? m_ticker->now() : 0;
}

void FrameClient::setWanted(FrameTicker::Demand demand) {
    m_wanted = demand;
    refresh();
}

void FrameClient::watch(QWindow* window) {
    if (m_window == window) return;
    if (m_window) m_window->removeEventFilter(this);
    m_window = window;
    if (m_window) m_window->installEventFilter(this);
}

void FrameClient::refresh() {
    QQuickWindow* window = m_item.window();
    watch(window);
    const bool drawn = window && m_item.isVisible() && window->isExposed() &&
                       window->visibility() != QWindow::Minimized && window->visibility() != QWindow::Hidden;
    const FrameTicker::Demand granted = drawn ? m_wanted : FrameTicker::Demand::none;
    // An unchanged grant needs no call to the ticker.
    if (granted == m_granted) return;
    FrameTicker* shared = ticker();
    // Without an engine there is no ticker, and m_granted stays as it was, so a later refresh
    // retries the whole grant.
    if (!shared) return;
    const bool was = isTicking();
    m_granted = granted;
    shared->setDemand(this, granted);
    // Fires only when crossing between none and some demand; a change from calm to transient
    // leaves isTicking() true and emits nothing.
    if (was != isTicking()) emit tickingChanged();
}

bool FrameClient::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_window &&
        (event->type() == QEvent::Expose || event->type() == QEvent::WindowStateChange ||
         event->type() == QEvent::Hide || event->type() == QEvent::Show)) {
        // After the window has taken the event, so isExposed() tells the new state.
        QMetaObject::invokeMethod(this, &FrameClient::refresh, Qt::QueuedConnection);
    }
    // The filter only observes; every event still reaches the window.
    return false;
}
