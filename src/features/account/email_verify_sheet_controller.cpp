/*
 * Specialises the code form for the signed-in account: codes are requested from and confirmed with
 * Core through the gateway. open() starts a visit with no code sent and detaches a request at
 * once; a successful confirmation refreshes the profile and emits confirmed. Both coroutines take
 * the visit id from begin() and drop their result once that visit is over.
 */
#include "features/account/email_verify_sheet_controller.h"

#include "core/async/attempt.h"
#include "core/async/detach.h"
#include "core/errors/app_exception.h"
#include "core/errors/error_message.h"
#include "core/i18n/app_language.h"
#include "core/i18n/language_controller.h"
#include "core/qml/engine_instance.h"
#include "services/core_api/core_gateway.h"
#include "services/data/user_profile_value.h"

#include <QPointer>

EmailVerifySheetController::EmailVerifySheetController(CoreGateway& gateway, UserProfileValue& profile,
                                                       LanguageController& language,
                                                       std::chrono::milliseconds tick, QObject* parent)
    : CodeForm(language, tick, parent)
    , m_gateway(gateway)
    , m_profile(profile) {}

EmailVerifySheetController* EmailVerifySheetController::create(QQmlEngine* engine, QJSEngine*) {
    return EngineInstance::find<EmailVerifySheetController>(engine);
}

void EmailVerifySheetController::open(const QString& email) {
    openFor(email, false);
    // Because openFor passes false, canConfirm stays false until this request marks a code as
    // sent.
    hc::detach(requestCode(), QStringLiteral("E-mail code request"));
}

QCoro::Task<> EmailVerifySheetController::requestCode() {
    QPointer self(this);
    const quint64 visit = begin();
    // The mail's language follows the app's current language code.
    QCoro::Task<> request = m_gateway.sendMyEmailCode(AppLanguages::code(m_language.language()));
    const auto outcome = co_await hc::attempt(std::move(request));
    // A sheet that was closed or reopened meanwhile ignores this answer, so a new visit's state is
    // not overwritten.
    if (!self || !m_visit.current(visit)) co_return;
    // Too soon means a code went out a moment ago: it is the one to type.
    if (!outcome.failed() || appErrorKindOf(outcome.error) == AppErrorKind::resendTooSoon)
        markSent();
    else
        m_errorText = messageFor(outcome.error, m_language.strings());
    finish();
}

QCoro::Task<> EmailVerifySheetController::confirmCode(QString code) {
    QPointer self(this);
    const quint64 visit = begin();
    QCoro::Task<> request = m_gateway.verifyMyEmail(std::move(code));
    const auto outcome = co_await hc::attempt(std::move(request));
    if (!self) co_return;
    // The profile is refreshed before the visit check: Core has confirmed the address even if the
    // sheet has closed, so the profile must learn of it either way.
    if (!outcome.failed()) m_profile.refresh();
    if (!m_visit.current(visit)) co_return;
    if (outcome.failed()) {
        // failConfirmation clears busy itself and empties the field after a wrong code.
        failConfirmation(outcome.error);
        co_return;
    }
    finish();
    // Emitted after finish, so busy already reads false when the sheet closes.
    emit confirmed();
}
