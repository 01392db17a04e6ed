/*
 * Runs the lock screen on top of the app lock, the PIN service and biometrics. A PIN accepted by
 * the entry model unlocks at once; biometric unlock and the sign-out escape run as detached
 * coroutines that set the busy flag while they work. Each lock change raises a round counter and
 * resets the entry, setup and busy state, so a coroutine resumed after that change sees a
 * different round and stops without touching the screen. When biometrics succeed but no PIN is
 * set, a new PIN must be stored through the setup model before the lock opens.
 */
#include "features/lock/lock_controller.h"

#include "core/async/detach.h"
#include "core/i18n/app_strings.h"
#include "core/i18n/language_controller.h"
#include "core/qml/engine_instance.h"
#include "core/storage/prefs_store.h"
#include "features/lock/lock_escape.h"
#include "services/lock/app_lock.h"
#include "services/lock/biometric_service.h"
#include "services/lock/pin_service.h"
#include "services/session/session_controller.h"

#include <QPointer>
#include <QScopeGuard>
#include <QTimer>

#include <qcoro/qcorosignal.h>

LockController::LockController(AppLock& lock, PinService& pins, BiometricService& biometrics,
                               SessionController& session, LanguageController& language, QObject* parent)
    : QObject(parent)
    , m_lock(lock)
    , m_pins(pins)
    , m_biometrics(biometrics)
    , m_session(session)
    , m_language(language)
    , m_entry(pins, [&language]() -> const AppStrings& { return language.strings(); })
    , m_setup(pins, [&language]() -> const AppStrings& { return language.strings(); }) {
    connect(&m_lock, &AppLock::lockedChanged, this, &LockController::lockChanged);
    connect(&m_pins, &PinService::pinChanged, this, &LockController::settingsChanged);
    // The only unlock path that needs no coroutine: a correct PIN typed into the entry model.
    connect(&m_entry, &PinEntryModel::accepted, this, [this] { m_lock.unlock(); });
}

LockController* LockController::create(QQmlEngine* engine, QJSEngine*) {
    return EngineInstance::find<LockController>(engine);
}

bool LockController::locked() const {
    return m_lock.locked();
}

bool LockController::pinEnabled() const {
    return m_pins.pinEnabled();
}

bool LockController::biometricEnabled() const {
    // Read straight from the stored preference, not from the biometric service.
    return PrefsStore::get(PrefKeys::biometricEnabled);
}

void LockController::lockChanged() {
    // Work started under the previous round sees the mismatch and returns, and its guard leaves
    // busy alone since it is cleared here.
    ++m_round;
    m_entry.reset();
    setSetupShown(false);
    setBusy(false);
    emit settingsChanged();
    emit lockedChanged();
}

void LockController::setBusy(bool busy) {
    if (m_busy == busy) return;
    m_busy = busy;
    emit busyChanged();
}

void LockController::setSetupShown(bool shown) {
    if (m_setupShown == shown) return;
    m_setupShown = shown;
    emit setupShownChanged();
}

void LockController::screenShown() {
    emit settingsChanged();
    // On the next turn: an answer that comes at once must not close the lock while it opens.
    QTimer::singleShot(0, this, &LockController::startBiometric);
}

void LockController::startBiometric() {
    hc::detach(tryBiometric(), QStringLiteral("Biometric unlock"));
}

void LockController::logOut() {
    hc::detach(escape(), QStringLiteral("Lock escape"));
}

QCoro::Task<> LockController::tryBiometric() {
    // No prompt when already unlocked, turned off, another attempt or the escape is running, or a
    // PIN is being set.
    if (!m_lock.locked() || !biometricEnabled() || m_busy || m_setupShown) co_return;
    // Guards every step after an await against the controller having been destroyed meanwhile.
    QPointer self(this);
    const quint64 round = m_round;
    setBusy(true);
    // Cleared on every way out, a failing prompt included.
    const auto idle = qScopeGuard([self, round] {
        if (self && round == self->m_round) self->setBusy(false);
    });
    QCoro::Task<bool> prompt = m_biometrics.authenticate(m_language.strings().unlockApp.toString());
    const bool verified = co_await std::move(prompt);
    // A failed check ends here and the guard clears busy; a stale round or a destroyed controller
    // ends without touching state.
    if (!self || round != m_round || !verified) co_return;
    // Busy goes off before the setup appears; the guard's later call then changes nothing.
    setBusy(false);
    if (!m_pins.pinEnabled()) {
        m_setup.start(false, m_language.strings().pinBackupHint.toString());
        setSetupShown(true);
        // Waits for the setup to report whether a PIN was stored.
        const bool stored = co_await qCoro(&m_setup, &PinSetupModel::finished);
        if (!self || round != m_round) co_return;
        setSetupShown(false);
        // A setup left without a stored PIN keeps the lock closed.
        if (!stored) co_return;
    }
    m_lock.unlock();
}

QCoro::Task<> LockController::escape() {
    if (m_busy) co_return;
    QPointer self(this);
    setBusy(true);
    // Unlike the biometric guard, this one has no round check, so busy is cleared whenever the
    // controller still exists.
    const auto idle = qScopeGuard([self] {
        if (self) self->setBusy(false);
    });
    co_await logOutToEscape(m_pins, m_session);
    if (!self) co_return;
    // Reached after the sign-out finishes, even when the PIN could not be cleared.
    m_lock.unlock();
}
