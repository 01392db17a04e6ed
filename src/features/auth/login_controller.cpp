/*
 * The sign-in form. submit() detaches signIn(), which passes the trimmed address, the password and
 * the visit's request to the session. On success it starts the biometric offer and clears the
 * password; an unconfirmed address opens the code screen, and any other failure shows the error.
 * takeForcedLogoutNotice() turns the reason for a forced logout into a message.
 */
#include "features/auth/login_controller.h"

#include "core/async/attempt.h"
#include "core/async/detach.h"
#include "core/errors/app_exception.h"
#include "core/i18n/language_controller.h"
#include "core/navigation/navigator.h"
#include "core/qml/engine_instance.h"
#include "features/auth/biometric_offer.h"
#include "services/session/forced_logout_reason.h"
#include "services/session/session_controller.h"

#include <QPointer>

LoginController::LoginController(SessionController& session, ForcedLogoutReason& reason,
                                 LanguageController& language, Navigator& navigator, BiometricOffer& offer,
                                 QObject* parent)
    : AuthForm(language, parent)
    , m_session(session)
    , m_reason(reason)
    , m_navigator(navigator)
    , m_offer(offer) {}

LoginController* LoginController::create(QQmlEngine* engine, QJSEngine*) {
    return EngineInstance::find<LoginController>(engine);
}

void LoginController::submit() {
    hc::detach(signIn(), QStringLiteral("Sign-in"));
}

QString LoginController::takeForcedLogoutNotice() {
    const std::optional<AppErrorKind> reason = m_reason.take();
    // No reason pending gives an empty notice.
    if (!reason) return {};
    const AppStrings& strings = m_language.strings();
    // Access denied has its own message; any other reason reads as an expired session.
    return (*reason == AppErrorKind::accessDenied ? strings.errorAccessDenied : strings.sessionExpiredNotice)
        .toString();
}

QCoro::Task<> LoginController::signIn() {
    if (m_busy) co_return;
    QPointer self(this);
    const quint64 visit = begin();
    // Trimmed once and used for both the request and the code screen.
    const QString email = m_email.trimmed();
    QCoro::Task<> request = m_session.signIn(email, m_password, m_visit.request());
    const auto outcome = co_await hc::attempt(std::move(request));
    if (!self) co_return;
    // The phase change has usually taken the screen away by now: the offer is the
    // window's, so it outlives the screen.
    if (!outcome.failed()) m_offer.start();
    if (!m_visit.current(visit)) co_return;
    if (!outcome.failed()) {
        // The password is not kept once it has done its job.
        m_password.clear();
        finish();
        co_return;
    }
    // finish() is called without the error, so the sign-in form keeps no error line behind the
    // code screen, which opens with the trimmed address and sent true.
    if (appErrorKindOf(outcome.error) == AppErrorKind::emailNotVerified) {
        finish();
        m_navigator.push(QStringLiteral("/verify-email"),
                         QVariantMap{{QStringLiteral("email"), email}, {QStringLiteral("sent"), true}});
        co_return;
    }
    // Any other failure shows its message, and the password is kept for another try.
    finish(outcome.error);
}
