/*
 * Holds the window's locked state, which at start follows whether a PIN is enabled. lockNow or a
 * long enough absence raises it; unlock or removal of the PIN lowers it. Time away comes from the
 * settings' clock when one is given, else the boot clock. setLocked drops repeats, then logs and
 * emits lockedChanged.
 */
#include "services/lock/app_lock.h"

#include "core/logging/app_logger.h"
#include "core/qml/engine_instance.h"
#include "services/lock/pin_service.h"

#include <utility>

AppLock::AppLock(PinService& pins, Settings settings, QObject* parent)
    : QObject(parent)
    , m_pins(pins)
    , m_settings(std::move(settings))
    , m_locked(pins.pinEnabled()) {
    // A PIN removed while locked (the sign-out escape, a command) leaves nothing to unlock with.
    connect(&m_pins, &PinService::pinChanged, this, [this] {
        if (!m_pins.pinEnabled()) setLocked(false);
    });
}

AppLock* AppLock::create(QQmlEngine* engine, QJSEngine*) {
    return EngineInstance::find<AppLock>(engine);
}

BootInstant AppLock::now() const {
    return m_settings.clock ? m_settings.clock() : BootClock::now();
}

void AppLock::enteredBackground() {
    if (!m_backgroundedAt) m_backgroundedAt = now();
}

void AppLock::returnedToForeground() {
    // Taken and cleared in one step, so each return is measured against a single background
    // notice, and a return with none recorded does nothing.
    const std::optional<BootInstant> since = std::exchange(m_backgroundedAt, std::nullopt);
    if (!since || m_locked || !m_pins.pinEnabled()) return;
    const BootInstant back = now();
    // Another boot: away for at least as long as the machine was off.
    const bool longEnough =
        back.bootId != since->bootId || back.sinceBoot - since->sinceBoot >= m_settings.awayLimit;
    if (longEnough) setLocked(true);
}

bool AppLock::lockNow() {
    if (!m_pins.pinEnabled()) return false;
    setLocked(true);
    return true;
}

void AppLock::unlock() {
    setLocked(false);
}

void AppLock::setLocked(bool locked) {
    if (m_locked == locked) return;
    m_locked = locked;
    AppLogger::info(locked ? QStringLiteral("App locked") : QStringLiteral("App unlocked"));
    emit lockedChanged();
}
