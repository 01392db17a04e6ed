/*
 * Handles sign-up from the registration screen. submit() runs signUp() detached under the label
 * "Registration". signUp() begins a visit and sends the trimmed address, the password, the current
 * language code and this visit's cancel token to the session. It then settles the form from the
 * outcome: success, an address still to confirm, or an error.
 */
#include "features/auth/register_controller.h"

#include "core/async/attempt.h"
#include "core/async/detach.h"
#include "core/errors/app_exception.h"
#include "core/i18n/app_language.h"
#include "core/i18n/language_controller.h"
#include "core/navigation/navigator.h"
#include "core/qml/engine_instance.h"
#include "services/session/session_controller.h"

#include <QPointer>

RegisterController::RegisterController(SessionController& session, LanguageController& language,
                                       Navigator& navigator, QObject* parent)
    : AuthForm(language, parent)
    , m_session(session)
    , m_navigator(navigator) {}

RegisterController* RegisterController::create(QQmlEngine* engine, QJSEngine*) {
    return EngineInstance::find<RegisterController>(engine);
}

void RegisterController::submit() {
    hc::detach(signUp(), QStringLiteral("Registration"));
}

QCoro::Task<> RegisterController::signUp() {
    // A second submit while one is still running is ignored.
    if (m_busy) co_return;
    // After the wait, the QPointer turns null if the controller was destroyed, so nothing below
    // touches a dead object.
    QPointer self(this);
    const quint64 visit = begin();
    const QString email = m_email.trimmed();
    QCoro::Task<> request =
        m_session.signUp(email, m_password, AppLanguages::code(m_language.language()), m_visit.request());
    const auto outcome = co_await hc::attempt(std::move(request));
    // The screen was closed or shown anew during the wait, so this answer must change nothing.
    if (!self || !m_visit.current(visit)) co_return;
    if (!outcome.failed()) {
        m_password.clear();
        finish();
        co_return;
    }
    // An unconfirmed address is not shown as a failure: the form settles cleanly and the code
    // screen is pushed with the address and whether its code went out.
    if (appErrorKindOf(outcome.error) == AppErrorKind::emailNotVerified) {
        finish();
        m_navigator.push(QStringLiteral("/verify-email"),
                         QVariantMap{{QStringLiteral("email"), email},
                                     {QStringLiteral("sent"), m_session.pendingCodeSent()}});
        co_return;
    }
    finish(outcome.error);
}
