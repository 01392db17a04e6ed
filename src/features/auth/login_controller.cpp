#include "features/auth/login_controller.h"

#include "core/async/attempt.h"
#include "core/async/detach.h"
#include "core/errors/error_message.h"
#include "core/i18n/language_controller.h"
#include "core/qml/engine_instance.h"
#include "services/session/forced_logout_reason.h"
#include "services/session/session_controller.h"

#include <QPointer>

LoginController::LoginController(SessionController& session, ForcedLogoutReason& reason,
                                 LanguageController& language, QObject* parent)
    : QObject(parent)
    , m_session(session)
    , m_reason(reason)
    , m_language(language) {}

LoginController* LoginController::create(QQmlEngine* engine, QJSEngine*) {
    return EngineInstance::find<LoginController>(engine);
}

void LoginController::setEmail(const QString& email) {
    if (email == m_email) return;
    m_email = email;
    emit changed();
}

void LoginController::setPassword(const QString& password) {
    if (password == m_password) return;
    m_password = password;
    emit changed();
}

void LoginController::submit() {
    hc::detach(signIn(), QStringLiteral("Sign-in"));
}

QString LoginController::takeForcedLogoutNotice() {
    const std::optional<AppErrorKind> reason = m_reason.take();
    if (!reason) return {};
    const AppStrings& strings = m_language.strings();
    return (*reason == AppErrorKind::accessDenied ? strings.errorAccessDenied : strings.sessionExpiredNotice)
        .toString();
}

QCoro::Task<> LoginController::signIn() {
    if (m_busy) co_return;
    QPointer self(this);
    m_busy = true;
    m_errorText.reset();
    emit changed();

    const auto outcome = co_await hc::attempt(m_session.signIn(m_email, m_password));
    if (!self) co_return;
    if (outcome.failed())
        m_errorText = messageFor(outcome.error, m_language.strings());
    else
        // The password is not kept once it has done its job.
        m_password.clear();
    m_busy = false;
    emit changed();
}
