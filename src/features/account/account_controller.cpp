/*
 * Gives the account screen read-only views of the session, profile and subscription, plus actions
 * to load them, leave guest mode and sign out. The three sources' change signals all funnel into
 * one changed signal, so QML re-reads every property on any update; the async actions check the
 * controller still exists before navigating to the login route.
 */
#include "features/account/account_controller.h"

#include "core/async/detach.h"
#include "core/navigation/navigator.h"
#include "core/qml/engine_instance.h"
#include "services/data/subscription_value.h"
#include "services/data/user_profile_value.h"
#include "services/session/session_controller.h"

#include <QPointer>

namespace {

const QString kLogin = QStringLiteral("/login");

// Flattens the value's nested optional: not yet loaded and loaded with no profile both give none.
std::optional<UserProfile> profileOf(const UserProfileValue& value) {
    const std::optional<std::optional<UserProfile>>& held = value.value();
    return held ? *held : std::nullopt;
}

} // namespace

AccountController::AccountController(SessionController& session, UserProfileValue& profile,
                                     SubscriptionValue& subscription, Navigator& navigator, QObject* parent)
    : QObject(parent)
    , m_session(session)
    , m_profile(profile)
    , m_subscription(subscription)
    , m_navigator(navigator) {
    connect(&session, &SessionController::stateChanged, this, &AccountController::changed);
    connect(&profile, &AsyncValueBase::changed, this, &AccountController::changed);
    connect(&subscription, &AsyncValueBase::changed, this, &AccountController::changed);
}

AccountController* AccountController::create(QQmlEngine* engine, QJSEngine*) {
    return EngineInstance::find<AccountController>(engine);
}

bool AccountController::guest() const {
    return m_session.phase() == SessionPhase::guest;
}

QString AccountController::email() const {
    const std::optional<UserProfile> profile = profileOf(m_profile);
    // An empty profile e-mail falls back to the session's, as does a missing profile.
    if (profile && !profile->email.isEmpty()) return profile->email;
    return m_session.userEmail();
}

bool AccountController::verificationKnown() const {
    const std::optional<UserProfile> profile = profileOf(m_profile);
    return profile && profile->emailVerified.has_value();
}

bool AccountController::emailVerified() const {
    const std::optional<UserProfile> profile = profileOf(m_profile);
    return profile && profile->emailVerified.value_or(false);
}

bool AccountController::canConfirmEmail() const {
    const std::optional<UserProfile> profile = profileOf(m_profile);
    // Comparing the optional to false is true only when verification is known and false, so an
    // unknown state never offers confirmation.
    return profile && profile->emailVerified == false && profile->emailVerificationAvailable;
}

bool AccountController::subscriptionActive() const {
    const std::optional<SubscriptionInfo>& subscription = m_subscription.value();
    return subscription && subscription->isActive();
}

void AccountController::open() {
    // Calls ensure on both values before the screen reads them; changed prompts QML to re-read at
    // once.
    m_profile.ensure();
    m_subscription.ensure();
    emit changed();
}

void AccountController::signIn() {
    hc::detach(leaveGuestMode(), QStringLiteral("Leaving guest mode"));
}

void AccountController::logOut() {
    // A sign-out already in progress makes a second tap do nothing.
    if (m_signingOut) return;
    hc::detach(signOut(), QStringLiteral("Sign-out"));
}

// Both end on the sign-in screen whether or not this screen is still up: the phase
// change has usually taken it away already.
QCoro::Task<> AccountController::leaveGuestMode() {
    QPointer self(this);
    co_await m_session.exitGuestMode();
    if (self) m_navigator.go(kLogin);
}

QCoro::Task<> AccountController::signOut() {
    QPointer self(this);
    m_signingOut = true;
    emit changed();
    co_await m_session.logout();
    // If the controller was destroyed during logout, its members, including the navigator
    // reference, must not be touched.
    if (!self) co_return;
    m_signingOut = false;
    emit changed();
    m_navigator.go(kLogin);
}
