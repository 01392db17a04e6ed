#pragma once

#include "platform/boot_clock.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <functional>
#include <optional>

class PinService;
class QJSEngine;
class QQmlEngine;

struct AppLockSettings {
    // Away at least this long, the window locks when it comes back.
    std::chrono::milliseconds awayLimit{60000};
    // The boot clock (BootClock::now unless given): suspend counts, wall-clock changes don't.
    std::function<BootInstant()> clock;
};

// Whether the window is locked. There is a lock only while a PIN is set (`pin_enabled`):
// locked from the start, and again when the window comes back after awayLimit in the
// background, on resume from sleep, when the desktop session locks and on request. Only
// a right PIN, a biometric check or the sign-out escape opens it (unlock()).
//
// "Background" is told from outside (the app follows the window's state): the first
// notice counts, later ones before the return keep its time.
class AppLock : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_DISABLE_COPY_MOVE(AppLock)
    Q_PROPERTY(bool locked READ locked NOTIFY lockedChanged)
public:
    using Settings = AppLockSettings;

    explicit AppLock(PinService& pins, Settings settings = {}, QObject* parent = nullptr);

    bool locked() const { return m_locked; }

    void enteredBackground();
    void returnedToForeground();
    // Locks now when a PIN is set; false when there is none.
    bool lockNow();
    void unlock();

    static AppLock* create(QQmlEngine* engine, QJSEngine*);

signals:
    void lockedChanged();

private:
    BootInstant now() const;
    void setLocked(bool locked);

    PinService& m_pins;
    Settings m_settings;
    bool m_locked = false;
    std::optional<BootInstant> m_backgroundedAt;
};
