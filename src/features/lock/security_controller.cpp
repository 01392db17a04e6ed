/*
 * Backs the security settings screen. Tap handlers detach coroutines that show PIN screens, talk
 * to PinService, BiometricService and PrefsStore, and then update the exposed flags. refresh()
 * reads the stored state when the screen opens. The PIN flows then update m_pinEnabled and
 * m_biometricOn from their own results, not by reading again. m_busy keeps the PIN flows from
 * overlapping with each other or with turning biometrics on. m_opening lets a slow availability
 * answer from an earlier opening be dropped.
 */
#include "features/lock/security_controller.h"

#include "core/async/attempt.h"
#include "core/async/detach.h"
#include "core/i18n/app_strings.h"
#include "core/i18n/language_controller.h"
#include "core/qml/engine_instance.h"
#include "core/storage/prefs_store.h"
#include "features/lock/pin_screens.h"
#include "services/lock/biometric_service.h"
#include "services/lock/pin_service.h"

#include <QPointer>
#include <QScopeGuard>

SecurityController::SecurityController(PinService& pins, PinScreens& screens, BiometricService& biometrics,
                                       LanguageController& language, QObject* parent)
    : QObject(parent)
    , m_pins(pins)
    , m_screens(screens)
    , m_biometrics(biometrics)
    , m_language(language) {}

// QML gets the instance that EngineInstance::find returns for this engine instead of a new object.
SecurityController* SecurityController::create(QQmlEngine* engine, QJSEngine*) {
    return EngineInstance::find<SecurityController>(engine);
}

void SecurityController::opened() {
    hc::detach(refresh(), QStringLiteral("Security settings"));
}

void SecurityController::pinCardTapped() {
    hc::detach(setUpPin(), QStringLiteral("Setting the PIN"));
}

void SecurityController::removePinTapped() {
    hc::detach(removePin(), QStringLiteral("Removing the PIN"));
}

void SecurityController::biometricSwitched(bool on) {
    hc::detach(toggleBiometric(on), QStringLiteral("Biometric unlock setting"));
}

QCoro::Task<> SecurityController::refresh() {
    QPointer self(this);
    // Captured so that an availability answer arriving after a later opening is ignored.
    const quint64 opening = ++m_opening;
    m_pinEnabled = m_pins.pinEnabled();
    // Biometrics show as on only while a PIN exists, whatever the stored preference says.
    m_biometricOn = m_pinEnabled && PrefsStore::get(PrefKeys::biometricEnabled);
    // Shown as unavailable until the service answers.
    m_biometricAvailable = false;
    m_notice.clear();
    emit changed();
    const bool available = co_await m_biometrics.isAvailable();
    if (!self || opening != m_opening) co_return;
    m_biometricAvailable = available;
    emit changed();
}

QCoro::Task<> SecurityController::setUpPin() {
    // A second tap while a flow runs does nothing.
    if (m_busy) co_return;
    QPointer self(this);
    m_busy = true;
    emit changed();
    const auto idle = qScopeGuard([self] {
        if (!self) return;
        self->m_busy = false;
        emit self->changed();
    });
    // Changing an existing PIN needs the current one first. A wrong or abandoned check ends the
    // flow with nothing changed.
    if (m_pinEnabled) {
        QCoro::Task<bool> checking = m_screens.showPinVerify();
        const bool right = co_await std::move(checking);
        if (!self || !right) co_return;
    }
    QCoro::Task<bool> setting = m_screens.showPinSetup(true, QString());
    const bool stored = co_await std::move(setting);
    if (!self || !stored) co_return;
    // Read back from the service, not assumed from the answer.
    m_pinEnabled = m_pins.pinEnabled();
    emit changed();
}

QCoro::Task<> SecurityController::removePin() {
    if (m_busy || !m_pinEnabled) co_return;
    QPointer self(this);
    m_busy = true;
    emit changed();
    const auto idle = qScopeGuard([self] {
        if (!self) return;
        self->m_busy = false;
        emit self->changed();
    });
    QCoro::Task<bool> checking = m_screens.showPinVerify();
    const bool right = co_await std::move(checking);
    if (!self || !right) co_return;
    // The PIN is cleared first, then the biometric preference is turned off, and only then are the
    // flags shown as changed.
    co_await m_pins.clear();
    if (!self) co_return;
    co_await PrefsStore::set(PrefKeys::biometricEnabled, false);
    if (!self) co_return;
    m_pinEnabled = false;
    m_biometricOn = false;
    emit changed();
}

QCoro::Task<> SecurityController::toggleBiometric(bool on) {
    QPointer self(this);
    if (on) {
        // Turning on needs a PIN and no other flow running. Turning off goes straight to the
        // preference.
        if (!m_pinEnabled || m_busy) co_return;
        m_busy = true;
        const auto idle = qScopeGuard([self] {
            if (!self) return;
            self->m_busy = false;
            emit self->changed();
        });
        const bool available = co_await m_biometrics.isAvailable();
        if (!self) co_return;
        if (!available) {
            // The notice stays until the next refresh().
            m_notice = m_language.strings().notAvailableOnDevice.toString();
            emit changed();
            co_return;
        }
        // The switch turns on only after a successful biometric prompt on the device.
        QCoro::Task<bool> prompt =
            m_biometrics.authenticate(m_language.strings().confirmEnableBiometrics.toString());
        const bool verified = co_await std::move(prompt);
        if (!self || !verified) co_return;
    }
    co_await PrefsStore::set(PrefKeys::biometricEnabled, on);
    if (!self) co_return;
    m_biometricOn = on;
    emit changed();
}
