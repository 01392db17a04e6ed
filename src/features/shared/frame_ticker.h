#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <functional>

class QJSEngine;
class QQmlEngine;

// The one timer behind every continuous animation of the screens (waves, the connect
// button). It runs only while some item that is drawn asks for frames: about 15 a second
// when all are calm, 30 while any is in a transient state (connecting, a pop, an easing).
// Nothing asks while the window is minimised or the screens are hidden, so it stops.
class FrameTicker : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_DISABLE_COPY_MOVE(FrameTicker)
public:
    enum class Demand { none, calm, transient };

    static constexpr int kCalmIntervalMs = 66;
    static constexpr int kTransientIntervalMs = 33;

    // `clock`: milliseconds on a monotonic clock; by default since construction.
    explicit FrameTicker(std::function<qint64()> clock = {}, QObject* parent = nullptr);

    qint64 now() const;
    // What `client` needs now; none withdraws it. A destroyed client is forgotten.
    void setDemand(const QObject* client, Demand demand);

    static FrameTicker* create(QQmlEngine* engine, QJSEngine*);

signals:
    void tick(qint64 now);

private:
    void reschedule();

    std::function<qint64()> m_clock;
    QElapsedTimer m_elapsed;
    QTimer m_timer;
    QHash<const QObject*, Demand> m_demands;
};
