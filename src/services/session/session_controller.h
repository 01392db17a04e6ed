#pragma once

#include "core/api/cancel_token.h"
#include "core/async/single_flight.h"
#include "core/errors/app_error_kind.h"
#include "core/models/token_pair.h"
#include "services/session/session_state.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>

class CoreGateway;
class ForcedLogoutReason;
class TokenStore;
class QJSEngine;
class QQmlEngine;
struct ApiAuthBindings;

struct SessionDurations {
    // Start-up decision from the stores.
    std::chrono::milliseconds bootstrap{20000};
    // Each Core call and the device check of validation and post-sign-in work.
    std::chrono::milliseconds network{26000};
    // Storing the tokens of a new sign-in.
    std::chrono::milliseconds tokenPersist{6000};
    // Warming the caches after sign-in.
    std::chrono::milliseconds prefetch{6000};
    // Core's answer to a sign-in; past it the request is abandoned and the sign-in
    // fails as "no internet".
    std::chrono::milliseconds signIn{30000};
    // A backstop only: the before-sign-out hook bounds itself, but one that hangs must
    // not keep the user signed in.
    std::chrono::milliseconds beforeSignOut{10000};
};

// Owns the one SessionState: decides at start from stored tokens alone (never
// waiting on the network), checks the session in the background, signs in, switches
// guest mode, signs out, and ends a session the Core API refuses. The tokens never
// leave it but through the token store.
class SessionController : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Session)
    QML_SINGLETON
    Q_DISABLE_COPY_MOVE(SessionController)
    Q_PROPERTY(SessionPhases::SessionPhase phase READ phase NOTIFY stateChanged)
    Q_PROPERTY(QString userEmail READ userEmail NOTIFY stateChanged)
public:
    using Durations = SessionDurations;
    // Starts (or joins) the cache fetches that should be warm after sign-in.
    using Prefetch = std::function<QCoro::Task<>()>;
    // Work that needs the signed-in account's tokens to end what it holds (the tunnel
    // and its access grant); it bounds its own wait.
    using BeforeSignOut = std::function<QCoro::Task<>()>;

    SessionController(CoreGateway& gateway, const TokenStore& tokens, ForcedLogoutReason& reason,
                      Durations durations = {}, QObject* parent = nullptr);

    // Fills the refresh slot of the bindings and schedules the bootstrap on the next
    // turn of the event loop, so the first frame never waits for it.
    void start(ApiAuthBindings& bindings);
    void setPrefetch(Prefetch prefetch) { m_prefetch = std::move(prefetch); }
    // Awaited first by logout() and forceLogout(), before Core is told and before any
    // token or store is cleared. Its failure is logged and the sign-out goes on; a hook
    // still running after durations.beforeSignOut is left behind. Leaving guest mode
    // clears nothing of an account, so it does not run the hook.
    void setBeforeSignOut(BeforeSignOut hook) { m_beforeSignOut = std::move(hook); }

    const SessionState& state() const { return m_state; }
    SessionPhase phase() const { return m_state.phase; }
    QString userEmail() const { return m_state.user ? m_state.user->email : QString(); }

    // The start-up decision, bounded; a time-out keeps the stored secrets.
    QCoro::Task<> bootstrapSessionGuarded();
    QCoro::Task<> bootstrapSession();
    // Signs in with the account's e-mail (trimmed here) and password: Core's tokens are
    // stored, the phase turns `authenticated`, the notice of an earlier forced
    // sign-out is dropped, and the profile follows in the background. Throws
    // AppException and changes nothing when Core refuses, when it does not answer
    // within durations.signIn (noInternet), or when the session changed meanwhile
    // (unknown). One at a time: a call while another runs throws unknown, so a caller
    // with its own text for that checks signingIn() first.
    // `cancel` lets a screen that has gone abandon the request; the sign-in then fails
    // and nothing changes. An unconfirmed address fails with emailNotVerified and
    // becomes the pending one.
    QCoro::Task<> signIn(QString email, QString password, std::optional<CancelToken> cancel = {});
    // Creates an account. Core either signs in at once (as signIn, same time limit and
    // rules) or wants the address confirmed first: emailNotVerified, its message "sent"
    // or "not_sent" (the code e-mail failed), and the address becomes the pending one.
    QCoro::Task<> signUp(QString email, QString password, QString language,
                         std::optional<CancelToken> cancel = {});
    // Confirms an address with the code Core mailed and signs in with the tokens it
    // answers. Past durations.signIn it fails as unavailable.
    QCoro::Task<> confirmEmail(QString email, QString code);
    // A new code for an address waiting for confirmation; resendTooSoon within Core's cooldown.
    QCoro::Task<> resendEmailCode(QString email, QString language);
    QCoro::Task<> requestPasswordReset(QString email, QString language);
    // The address a sign-in or registration left waiting for its code; empty when none.
    QString pendingEmail() const { return m_pendingEmail; }
    // Whether Core could mail that address its code.
    bool pendingCodeSent() const { return m_pendingCodeSent; }
    bool signingIn() const { return m_signingIn; }
    QCoro::Task<> continueAsGuest();
    QCoro::Task<> exitGuestMode();
    // Tells the Core API, then signs out locally whatever it answered.
    QCoro::Task<> logout();
    // Signs out locally without telling the Core API, which has refused the session.
    // A sign-out called while another runs waits for that one instead.
    QCoro::Task<> forceLogout();
    // One refresh at a time, shared by every caller; true when new tokens were stored.
    QCoro::Task<bool> refreshTokens();

    // Screens' entry points; the session phase change is their answer, and a failure
    // is logged.
    Q_INVOKABLE void signOut();
    Q_INVOKABLE void useOwnLinks();
    Q_INVOKABLE void leaveGuestMode();

    // The graph's instance, attached to the engine by the app.
    static SessionController* create(QQmlEngine* engine, QJSEngine*);

    // The cached profile; none when absent or unreadable.
    static std::optional<UserProfile> readCachedUser();
    static QCoro::Task<> cacheUser(UserProfile profile);

signals:
    void stateChanged();
    // A sign-out has begun: the account's data must no longer be fetched or saved.
    // The phase changes once the stores are cleared.
    void signingOut();

private:
    // One sign-in at a time, bounded by durations.signIn; past it the request is
    // cancelled and the sign-in fails as `timeoutKind`. An address Core wants
    // confirmed becomes the pending one.
    QCoro::Task<> authenticate(QCoro::Task<TokenPair> request, QString email, CancelToken cancel,
                               AppErrorKind timeoutKind);
    QCoro::Task<> adoptTokens(TokenPair tokens);
    QCoro::Task<> signOutOnce(bool tellCore);
    // False when the session is gone or was replaced during the hook.
    QCoro::Task<bool> runBeforeSignOut();
    QCoro::Task<> clearSession();
    QCoro::Task<bool> refreshTokensOnce();
    QCoro::Task<> validateSessionInBackground(quint64 session);
    QCoro::Task<> completePostAuth(quint64 session);
    QCoro::Task<> prefetchEssentials();
    QCoro::Task<> registerDevice();
    void setState(SessionState next);
    // A new session (sign-in, guest, sign-out) overtakes the work of the previous one.
    quint64 beginSession() { return ++m_session; }

    CoreGateway& m_gateway;
    const TokenStore& m_tokens;
    ForcedLogoutReason& m_reason;
    Durations m_durations;
    Prefetch m_prefetch;
    BeforeSignOut m_beforeSignOut;
    SessionState m_state;
    hc::SingleFlight<bool> m_refresh;
    hc::SingleFlight<void> m_signOut;
    bool m_signingIn = false;
    QString m_pendingEmail;
    bool m_pendingCodeSent = true;
    quint64 m_session = 0;
    // Raised when the bootstrap guard gives up, so a late bootstrap changes nothing.
    quint64 m_bootstrapGeneration = 0;
};
