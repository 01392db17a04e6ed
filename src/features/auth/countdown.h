#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>

// The wait before another code may be asked for: whole seconds counted down to 0,
// one step per tick.
class Countdown : public QObject {
    Q_OBJECT
public:
    explicit Countdown(std::chrono::milliseconds tick = std::chrono::seconds(1), int from = 60,
                       QObject* parent = nullptr);

    int secondsLeft() const { return m_secondsLeft; }
    // From the top again, whatever was running.
    void start();
    // Stops and reads 0.
    void stop();

signals:
    void changed();

private:
    QTimer m_timer;
    int m_from;
    int m_secondsLeft = 0;
};
