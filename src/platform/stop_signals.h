#pragma once

#include <QObject>

#include <functional>

class QSocketNotifier;

// Turns SIGTERM, SIGINT and SIGHUP into a call on the event loop, so a stopped
// client tears its services down (the tunnel engine included) instead of dying with
// them running. The handler only writes a byte to a pipe; nothing else runs inside it.
class StopSignals : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(StopSignals)
public:
    // `onStop` gets the signal number. One instance per process; while it lives it
    // owns the three signals, and destroying it restores their default handling.
    explicit StopSignals(std::function<void(int)> onStop, QObject* parent = nullptr);
    ~StopSignals() override;

    // False when the pipe or a handler could not be set up (the signals keep their defaults).
    bool isActive() const { return m_active; }

private:
    void drain();

    std::function<void(int)> m_onStop;
    QSocketNotifier* m_notifier = nullptr;
    bool m_active = false;
    bool m_ownsPipe = false;
};
