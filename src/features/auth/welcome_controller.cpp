/*
 * Handles the first-run choice. Each path first awaits storing onboardingChoiceMade in the
 * preferences, then acts on it. choose() navigates to the given route, and continueAsGuest() asks
 * the session for guest mode. The three invokables run these coroutines detached, so QML calls
 * return at once.
 */
#include "features/auth/welcome_controller.h"

#include "core/async/detach.h"
#include "core/navigation/navigator.h"
#include "core/qml/engine_instance.h"
#include "core/storage/prefs_store.h"
#include "services/session/session_controller.h"

#include <QPointer>

WelcomeController::WelcomeController(Navigator& navigator, SessionController& session, QObject* parent)
    : QObject(parent)
    , m_navigator(navigator)
    , m_session(session) {}

WelcomeController* WelcomeController::create(QQmlEngine* engine, QJSEngine*) {
    return EngineInstance::find<WelcomeController>(engine);
}

void WelcomeController::signIn() {
    hc::detach(choose(QStringLiteral("/login")), QStringLiteral("Welcome choice"));
}

void WelcomeController::createAccount() {
    hc::detach(choose(QStringLiteral("/register")), QStringLiteral("Welcome choice"));
}

void WelcomeController::useOwnLinks() {
    hc::detach(continueAsGuest(), QStringLiteral("Guest mode"));
}

QCoro::Task<> WelcomeController::choose(QString route) {
    QPointer self(this);
    co_await PrefsStore::set(PrefKeys::onboardingChoiceMade, true);
    // After the write the user may have moved on. Navigation happens only if the controller still
    // exists and /welcome is still the location, so a late write never pulls the user off another
    // screen.
    if (!self || m_navigator.location() != QStringLiteral("/welcome")) co_return;
    m_navigator.go(route);
}

QCoro::Task<> WelcomeController::continueAsGuest() {
    QPointer self(this);
    co_await PrefsStore::set(PrefKeys::onboardingChoiceMade, true);
    // Here only destruction stops the step; the current route is not checked before guest mode
    // starts.
    if (!self) co_return;
    co_await m_session.continueAsGuest();
}
