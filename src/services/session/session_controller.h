#pragma once

#include "core/async/single_flight.h"
#include "core/models/token_pair.h"
#include "services/session/session_state.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>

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
};

// Owns the one SessionState: decides at start from stored tokens alone (never
// waiting on the network), checks the session in the background, completes
// sign-ins, switches guest mode, signs out, and ends a session the Core API refuses.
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

    SessionController(CoreGateway& gateway, const TokenStore& tokens, ForcedLogoutReason& reason,
                      Durations durations = {}, QObject* parent = nullptr);

    // Fills the refresh slot of the bindings and schedules the bootstrap on the next
    // turn of the event loop, so the first frame never waits for it.
    void start(ApiAuthBindings& bindings);
    void setPrefetch(Prefetch prefetch) { m_prefetch = std::move(prefetch); }

    const SessionState& state() const { return m_state; }
    SessionPhase phase() const { return m_state.phase; }
    QString userEmail() const { return m_state.user ? m_state.user->email : QString(); }

    // The start-up decision, bounded; a time-out keeps the stored secrets.
    QCoro::Task<> bootstrapSessionGuarded();
    QCoro::Task<> bootstrapSession();
    QCoro::Task<> onAuthenticated(TokenPair tokens);
    QCoro::Task<> continueAsGuest();
    QCoro::Task<> exitGuestMode();
    // Tells the Core API, then signs out locally whatever it answered.
    QCoro::Task<> logout();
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
    SessionState m_state;
    hc::SingleFlight<bool> m_refresh;
    bool m_loggingOut = false;
    quint64 m_session = 0;
    // Raised when the bootstrap guard gives up, so a late bootstrap changes nothing.
    quint64 m_bootstrapGeneration = 0;
};
