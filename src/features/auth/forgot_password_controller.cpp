/*
 * The password reset form. openWith prepares a fresh form with the trimmed address, and submit()
 * detaches requestReset(), which sends the request with the app's language code and sets sent once
 * Core has taken it.
 */
#include "features/auth/forgot_password_controller.h"

#include "core/async/attempt.h"
#include "core/async/detach.h"
#include "core/i18n/app_language.h"
#include "core/i18n/language_controller.h"
#include "core/qml/engine_instance.h"
#include "services/session/session_controller.h"

#include <QPointer>

ForgotPasswordController::ForgotPasswordController(SessionController& session, LanguageController& language,
                                                   QObject* parent)
    : AuthForm(language, parent)
    , m_session(session) {}

ForgotPasswordController* ForgotPasswordController::create(QQmlEngine* engine, QJSEngine*) {
    return EngineInstance::find<ForgotPasswordController>(engine);
}

void ForgotPasswordController::openWith(const QString& email) {
    // sent is cleared before open(), so the changed emitted by open() already carries it.
    m_sent = false;
    open();
    // setEmail emits again only when the trimmed address is not empty, since open() has just
    // emptied the field.
    setEmail(email.trimmed());
}

void ForgotPasswordController::submit() {
    hc::detach(requestReset(), QStringLiteral("Password reset request"));
}

QCoro::Task<> ForgotPasswordController::requestReset() {
    // Requests are ignored while one is in flight and after one has succeeded.
    if (m_busy || m_sent) co_return;
    QPointer self(this);
    const quint64 visit = begin();
    QCoro::Task<> request =
        m_session.requestPasswordReset(m_email, AppLanguages::code(m_language.language()));
    const auto outcome = co_await hc::attempt(std::move(request));
    // An answer for an ended visit leaves sent and the form untouched.
    if (!self || !m_visit.current(visit)) co_return;
    m_sent = !outcome.failed();
    // A failure leaves sent false, so the user can send again, and shows the error line.
    finish(outcome.error);
}
