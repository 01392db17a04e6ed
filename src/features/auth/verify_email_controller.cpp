/*
 * Drives the code screen on top of CodeForm. open() hands the address and the sent flag to
 * openFor(), and CodeForm calls the two overrides. confirmCode() checks a typed code;
 * requestCode() asks for a new one in the current language. Each override begins a visit, awaits
 * the session through hc::attempt, and acts only if the controller still exists and the same visit
 * is current.
 */
#include "features/auth/verify_email_controller.h"

#include "core/async/attempt.h"
#include "core/errors/app_exception.h"
#include "core/errors/error_message.h"
#include "core/i18n/app_language.h"
#include "core/i18n/language_controller.h"
#include "core/i18n/text_format.h"
#include "core/qml/engine_instance.h"
#include "services/session/session_controller.h"

#include <QPointer>

VerifyEmailController::VerifyEmailController(SessionController& session, LanguageController& language,
                                             std::chrono::milliseconds tick, QObject* parent)
    : CodeForm(language, tick, parent)
    , m_session(session) {}

VerifyEmailController* VerifyEmailController::create(QQmlEngine* engine, QJSEngine*) {
    return EngineInstance::find<VerifyEmailController>(engine);
}

void VerifyEmailController::open(const QString& email, bool sent) {
    openFor(email, sent);
}

QCoro::Task<> VerifyEmailController::confirmCode(QString code) {
    QPointer self(this);
    const quint64 visit = begin();
    QCoro::Task<> request = m_session.confirmEmail(m_email, std::move(code));
    const auto outcome = co_await hc::attempt(std::move(request));
    // A late answer from a closed or reopened screen is dropped here, before any text or state
    // changes.
    if (!self || !m_visit.current(visit)) co_return;
    // A wrong or failed code goes through failConfirmation(); success only settles the form.
    if (outcome.failed())
        failConfirmation(outcome.error);
    else
        finish();
}

QCoro::Task<> VerifyEmailController::requestCode() {
    QPointer self(this);
    const quint64 visit = begin();
    QCoro::Task<> request = m_session.resendEmailCode(m_email, AppLanguages::code(m_language.language()));
    const auto outcome = co_await hc::attempt(std::move(request));
    if (!self || !m_visit.current(visit)) co_return;
    // On success the info line names the address, any typed code is cleared, and the send is
    // recorded with markSent().
    if (!outcome.failed()) {
        m_infoText = TextFormat::fill(m_language.strings().codeSentTo, u"{email}", m_email);
        m_code.clear();
        markSent();
    } else {
        // The error line shows the reason in the current language strings.
        m_errorText = messageFor(outcome.error, m_language.strings());
        // A code went out a moment ago: wait as if this one had.
        if (appErrorKindOf(outcome.error) == AppErrorKind::resendTooSoon) m_countdown.start();
    }
    // finish() runs on both paths, so the form never stays waiting after a resend.
    finish();
}
