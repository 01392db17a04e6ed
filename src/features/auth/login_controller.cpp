#include "features/auth/login_controller.h"

#include "core/api/cancel_token.h"
#include "core/async/attempt.h"
#include "core/async/detach.h"
#include "core/async/with_timeout.h"
#include "core/errors/app_exception.h"
#include "core/errors/error_message.h"
#include "core/i18n/language_controller.h"
#include "core/qml/engine_instance.h"
#include "services/analytics/analytics.h"
#include "services/core_api/core_gateway.h"
#include "services/session/forced_logout_reason.h"
#include "services/session/session_controller.h"

#include <QPointer>

LoginController::LoginController(CoreGateway& gateway, SessionController& session, ForcedLogoutReason& reason,
                                 LanguageController& language, std::chrono::milliseconds loginLimit,
                                 QObject* parent)
    : QObject(parent)
    , m_gateway(gateway)
    , m_session(session)
    , m_reason(reason)
    , m_language(language)
    , m_loginLimit(loginLimit) {}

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
    CancelToken cancel;
    emit changed();

    const QString email = m_email.trimmed();
    const auto answer =
        co_await hc::attempt(hc::withTimeout(m_gateway.login(email, m_password, cancel), m_loginLimit));
    const std::optional<TokenPair> tokens = answer.value.value_or(std::nullopt);
    std::exception_ptr failure = answer.error;
    if (!tokens && !failure) {
        cancel.cancel(QStringLiteral("login UI timeout"));
        failure = std::make_exception_ptr(AppException(AppErrorKind::noInternet));
    }
    if (!self) co_return;

    if (tokens) {
        co_await m_session.onAuthenticated(*tokens);
        Analytics::event(QStringLiteral("login_success"));
        if (!self) co_return;
        // The password is not kept once it has done its job.
        m_password.clear();
    } else {
        m_errorText = messageFor(failure, m_language.strings());
    }
    m_busy = false;
    emit changed();
}
