#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>

// Tells when the desktop session locks, from either witness:
// - logind's Lock signal for this process's own session (system bus), as
//   `loginctl lock-session` and most desktops send it;
// - the screensaver turning on (ActiveChanged(true) of org.freedesktop.ScreenSaver or
//   org.gnome.ScreenSaver on the session bus).
// Without either bus it never tells anything.
class SessionLockSource : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SessionLockSource)
public:
    explicit SessionLockSource(QDBusConnection system = QDBusConnection::systemBus(),
                               QDBusConnection session = QDBusConnection::sessionBus(),
                               QObject* parent = nullptr);

    // This process's logind session object, once known; empty before or without one.
    QString sessionPath() const { return m_sessionPath; }

signals:
    void locked();
    // The logind session was found (sessionPath() is set).
    void followingSession();

private slots:
    void onSessionLock();
    void onScreenSaverActive(bool active);

private:
    void findSession();
    void followSession(const QString& path);

    QDBusConnection m_system;
    QDBusConnection m_session;
    QString m_sessionPath;
};
