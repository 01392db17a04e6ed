/*
 * Runs the one-time biometric question after sign-in and what a yes leads to. start() detaches
 * offer(), which checks availability, records in preferences that the question was asked and shows
 * it. answer() hides it and, for a yes, detaches accept(), which may set up a PIN first, checks
 * availability again, runs the system prompt and turns on the biometric and app lock preferences.
 * After any answer, settled is emitted once unless the object is destroyed partway.
 */
#include "features/auth/biometric_offer.h"

#include "core/async/detach.h"
#include "core/i18n/language_controller.h"
#include "core/qml/engine_instance.h"
#include "core/storage/preferences_write_error.h"
#include "core/storage/prefs_store.h"
#include "core/storage/storage_keys.h"
#include "services/lock/biometric_service.h"

#include <QPointer>

BiometricOffer::BiometricOffer(BiometricService& biometrics, LanguageController& language, SetUpPin setUpPin,
                               QObject* parent)
    : QObject(parent)
    , m_biometrics(biometrics)
    , m_language(language)
    , m_setUpPin(std::move(setUpPin)) {}

BiometricOffer* BiometricOffer::create(QQmlEngine* engine, QJSEngine*) {
    return EngineInstance::find<BiometricOffer>(engine);
}

void BiometricOffer::setShown(bool shown) {
    if (shown == m_shown) return;
    m_shown = shown;
    emit changed();
}

void BiometricOffer::start() {
    hc::detach(offer(), QStringLiteral("Biometric offer"));
}

QCoro::Task<> BiometricOffer::offer() {
    // Three guards: an offer already waiting on availability, the question already on screen, or a
    // record that it was asked before.
    if (m_running || m_shown || PrefsStore::get(PrefKeys::biometricPromptShown)) co_return;
    m_running = true;
    QPointer self(this);
    const bool available = co_await m_biometrics.isAvailable();
    if (!self) co_return;
    // m_running is cleared before the availability result is used, so when biometrics are
    // unavailable the record is not written and a later sign-in asks again.
    m_running = false;
    if (!available) co_return;
    // Written before asking, so the question is never repeated, even when the write
    // only reaches memory.
    try {
        co_await PrefsStore::set(PrefKeys::biometricPromptShown, true);
    } catch (const PreferencesWriteError&) {
    }
    // self is checked again because the write was awaited.
    if (self) setShown(true);
}

void BiometricOffer::answer(bool yes) {
    // An answer while the question is not shown is ignored, so a double tap runs accept() only
    // once.
    if (!m_shown) return;
    setShown(false);
    if (!yes) {
        emit settled(false);
        return;
    }
    hc::detach(accept(), QStringLiteral("Turning biometric unlock on"));
}

QCoro::Task<> BiometricOffer::accept() {
    QPointer self(this);
    const AppStrings& strings = m_language.strings();
    // Without a PIN the PIN set-up comes first; with no callback pinSet stays false and the answer
    // settles as no.
    if (!PrefsStore::get(PrefKeys::pinEnabled)) {
        bool pinSet = false;
        if (m_setUpPin) {
            // The PIN set-up is opened with the PIN backup hint as its subtitle.
            QCoro::Task<bool> setUp = m_setUpPin(strings.pinBackupHint.toString());
            pinSet = co_await std::move(setUp);
        }
        if (!self) co_return;
        if (!pinSet) {
            emit settled(false);
            co_return;
        }
    }
    // Availability is checked again because time has passed since the offer, possibly during a PIN
    // set-up.
    const bool available = co_await m_biometrics.isAvailable();
    if (!self) co_return;
    if (!available) {
        emit notice(m_language.strings().notAvailableOnDevice.toString());
        emit settled(false);
        co_return;
    }
    QCoro::Task<bool> prompt =
        m_biometrics.authenticate(m_language.strings().confirmEnableBiometrics.toString());
    const bool verified = co_await std::move(prompt);
    if (!self) co_return;
    if (!verified) {
        emit settled(false);
        co_return;
    }
    try {
        co_await PrefsStore::set(PrefKeys::biometricEnabled, true);
        co_await PrefsStore::set(PrefKeys::appLockEnabled, true);
    } catch (const PreferencesWriteError&) {
        // Memory holds both; only the next start would miss them.
    }
    // settled(true) is emitted even when a preference write failed.
    if (self) emit settled(true);
}
