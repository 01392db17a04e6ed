#pragma once

#include <QString>

// The one-instance rule: a kernel lock on a file in the private runtime folder.
// The kernel drops it when the holder dies, so a crashed instance never blocks the
// next one, and two instances starting together can't both win (as they could by
// probing a socket and then listening).
class InstanceLock {
public:
    explicit InstanceLock(QString path);
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // Takes the lock without waiting; false when another process holds it (or the
    // file can't be opened). Held until this object goes; child processes don't inherit it.
    bool acquire();
    bool isAcquired() const { return m_fd >= 0; }

    // Whether some process holds the lock at `path`, asked without taking it (so the
    // question never makes a starting instance think another one runs).
    static bool isHeld(const QString& path);

private:
    QString m_path;
    int m_fd = -1;
};
