#include "services/session/session_controller.h"

#include "core/api/api_auth_bindings.h"
#include "core/api/cancel_token.h"
#include "core/async/attempt.h"
#include "core/async/detach.h"
#include "core/async/with_timeout.h"
#include "core/errors/app_exception.h"
#include "core/errors/describe_error.h"
#include "core/logging/app_logger.h"
#include "core/qml/engine_instance.h"
#include "core/storage/preferences_write_error.h"
#include "core/storage/prefs_store.h"
#include "core/storage/secure_store.h"
#include "core/storage/storage_keys.h"
#include "core/storage/token_store.h"
#include "services/analytics/analytics.h"
#include "services/core_api/core_gateway.h"
#include "services/session/device_service.h"
#include "services/session/forced_logout_reason.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTimer>

namespace {

// Core accepted the address but could not mail its code.
bool codeNotSent(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const AppException& e) {
        return e.message() == QStringLiteral("not_sent");
    } catch (...) {
        return false;
    }
}

bool present(const std::optional<QString>& token) {
    return token && !token->isEmpty();
}

struct StoredTokens {
    std::optional<QString> access;
    std::optional<QString> refresh;
};

// The access token, then the refresh token. The token store lives for the run.
QCoro::Task<StoredTokens> readStoredTokens(const TokenStore& tokens) {
    StoredTokens stored;
    stored.access = co_await tokens.accessToken();
    stored.refresh = co_await tokens.refreshToken();
    co_return stored;
}

// Holds a copy of the hook in this frame for as long as it runs: a hook the sign-out
// stopped waiting for, or replaced meanwhile, still has its captures.
QCoro::Task<> runHook(std::function<QCoro::Task<>()> hook) {
    co_await hook();
}

// A preference write changes the copy in memory at once, and that copy is what this
// run reads; a save the disk refuses (logged where it fails) costs only the next start.
QCoro::Task<> savePreference(QCoro::Task<> write) {
    try {
        co_await std::move(write);
    } catch (const PreferencesWriteError&) {
    }
}

} // namespace

SessionController::SessionController(CoreGateway& gateway, const TokenStore& tokens,
                                     ForcedLogoutReason& reason, Durations durations, QObject* parent)
    : QObject(parent)
    , m_gateway(gateway)
    , m_tokens(tokens)
    , m_reason(reason)
    , m_durations(durations) {}

SessionController* SessionController::create(QQmlEngine* engine, QJSEngine*) {
    return EngineInstance::find<SessionController>(engine);
}

void SessionController::start(ApiAuthBindings& bindings) {
    bindings.refreshTokens = [self = QPointer(this)]() -> QCoro::Task<bool> {
        if (!self) return []() -> QCoro::Task<bool> { co_return false; }();
        return self->refreshTokens();
    };
    QTimer::singleShot(0, this,
                       [this] { hc::detach(bootstrapSessionGuarded(), QStringLiteral("Session start-up")); });
}

void SessionController::signOut() {
    hc::detach(logout(), QStringLiteral("Sign-out"));
}

void SessionController::useOwnLinks() {
    hc::detach(continueAsGuest(), QStringLiteral("Continuing as a guest"));
}

void SessionController::leaveGuestMode() {
    hc::detach(exitGuestMode(), QStringLiteral("Leaving guest mode"));
}

void SessionController::setState(SessionState next) {
    if (next == m_state) return;
    m_state = std::move(next);
    emit stateChanged();
}

QCoro::Task<> SessionController::bootstrapSessionGuarded() {
    QPointer self(this);
    const std::chrono::milliseconds limit = m_durations.bootstrap;
    const auto bounded = co_await hc::attempt(hc::withTimeout(bootstrapSession(), limit));
    if (!self || bounded.value.value_or(false)) co_return;
    const QString why = bounded.failed() ? describeError(bounded.error) : hc::TimeoutError(limit).what();
    AppLogger::warn(QStringLiteral("bootstrapSession did not complete in time, falling back: ") + why);
    // The abandoned bootstrap may still finish; it must not overrule the fallback.
    ++m_bootstrapGeneration;
    if (m_state.phase != SessionPhase::booting) co_return;
    if (bounded.failed()) {
        // Its failure is ignored: the fallback below is what matters.
        co_await hc::attempt(SecureStore::clearSession());
        if (!self || m_state.phase != SessionPhase::booting) co_return;
    }
    // A store that is merely slow (a keyring waiting for its unlock prompt) holds
    // valid tokens and the device id: keep them for the next start.
    setState(m_state.copyWith({.phase = SessionPhase::unauthenticated, .clearUser = true}));
}

QCoro::Task<> SessionController::bootstrapSession() {
    QPointer self(this);
    const quint64 generation = m_bootstrapGeneration;
    if (PrefsStore::get(PrefKeys::guestMode)) {
        setState(m_state.copyWith({.phase = SessionPhase::guest, .clearUser = true}));
        co_return;
    }
    const auto stored = co_await hc::attempt(readStoredTokens(m_tokens));
    if (!self || generation != m_bootstrapGeneration) co_return;
    if (stored.failed()) {
        AppLogger::warn(QStringLiteral("SecureStore read failed during bootstrap: ") +
                        describeError(stored.error));
        setState(m_state.copyWith({.phase = SessionPhase::unauthenticated, .clearUser = true}));
        co_return;
    }
    if (!present(stored.value->access) || !present(stored.value->refresh)) {
        setState(m_state.copyWith({.phase = SessionPhase::unauthenticated, .clearUser = true}));
        co_return;
    }
    SessionState next = m_state.copyWith({.phase = SessionPhase::authenticated});
    next.user = readCachedUser();
    setState(std::move(next));
    hc::detach(validateSessionInBackground(beginSession()), QStringLiteral("Background session validation"));
}

QCoro::Task<> SessionController::registerDevice() {
    // The service holds nothing but the gateway, so a copy in this frame outlives an
    // abandoned wait.
    DeviceService devices(m_gateway);
    co_await devices.ensureRegistered();
}

QCoro::Task<> SessionController::validateSessionInBackground(quint64 session) {
    QPointer self(this);
    const auto limit = m_durations.network;
    const ClientConfig config = m_gateway.clientConfig();
    auto current = [&] { return self && session == m_session; };
    // Keeps the cached user, so the client stays usable on cached data.
    auto keepCached = [&] {
        setState(m_state.copyWith({.phase = SessionPhase::authenticated, .config = config}));
    };

    const auto fetched = co_await hc::attempt(hc::within(m_gateway.me(), limit));
    if (!current()) co_return;
    std::optional<UserProfile> profile = fetched.value;
    std::exception_ptr failure = fetched.error;
    if (!failure) {
        failure = (co_await hc::attempt(hc::within(registerDevice(), limit))).error;
        if (!current()) co_return;
    }

    const std::optional<AppErrorKind> kind = failure ? appErrorKindOf(failure) : std::nullopt;
    if (failure && !kind) {
        AppLogger::warn(QStringLiteral("Background session validation failed: ") + describeError(failure));
        co_return;
    }
    if (kind == AppErrorKind::accessDenied) {
        m_reason.set(AppErrorKind::accessDenied);
        co_await forceLogout();
        co_return;
    }
    if (kind == AppErrorKind::sessionExpired) {
        const bool refreshed = co_await refreshTokens();
        if (!current()) co_return;
        if (!refreshed) {
            if (m_state.phase != SessionPhase::unauthenticated) keepCached();
            co_return;
        }
        const auto again = co_await hc::attempt(hc::within(m_gateway.me(), limit));
        if (!current()) co_return;
        if (again.failed()) {
            AppLogger::warn(QStringLiteral("Background session validation failed: ") +
                            describeError(again.error));
            co_return;
        }
        profile = again.value;
    } else if (kind) {
        keepCached();
        co_return;
    }

    setState(m_state.copyWith({.phase = SessionPhase::authenticated, .user = *profile, .config = config}));
    co_await cacheUser(*profile);
    if (current()) co_await prefetchEssentials();
}

QCoro::Task<> SessionController::signIn(QString email, QString password, std::optional<CancelToken> cancel) {
    const CancelToken token = cancel.value_or(CancelToken());
    email = email.trimmed();
    QCoro::Task<TokenPair> request = m_gateway.login(email, std::move(password), token);
    co_await authenticate(std::move(request), email, token, AppErrorKind::noInternet);
}

QCoro::Task<> SessionController::signUp(QString email, QString password, QString language,
                                        std::optional<CancelToken> cancel) {
    const CancelToken token = cancel.value_or(CancelToken());
    email = email.trimmed();
    QCoro::Task<TokenPair> request =
        m_gateway.registerAccount(email, std::move(password), std::move(language), token);
    co_await authenticate(std::move(request), email, token, AppErrorKind::noInternet);
}

QCoro::Task<> SessionController::confirmEmail(QString email, QString code) {
    email = email.trimmed();
    QCoro::Task<TokenPair> request =
        m_gateway.verifyEmail(email, code.remove(QRegularExpression(QStringLiteral("\\s"))));
    co_await authenticate(std::move(request), email, CancelToken(), AppErrorKind::unavailable);
    if (m_pendingEmail.compare(email, Qt::CaseInsensitive) == 0) m_pendingEmail.clear();
}

QCoro::Task<> SessionController::resendEmailCode(QString email, QString language) {
    QPointer self(this);
    email = email.trimmed();
    co_await m_gateway.resendEmailCode(email, std::move(language));
    if (self && m_pendingEmail.compare(email, Qt::CaseInsensitive) == 0) m_pendingCodeSent = true;
}

QCoro::Task<> SessionController::requestPasswordReset(QString email, QString language) {
    co_await m_gateway.forgotPassword(email.trimmed(), std::move(language));
}

QCoro::Task<> SessionController::authenticate(QCoro::Task<TokenPair> request, QString email,
                                              CancelToken cancel, AppErrorKind timeoutKind) {
    if (m_signingIn) throw AppException(AppErrorKind::unknown);
    m_signingIn = true;
    QPointer self(this);
    const auto endOfSignIn = qScopeGuard([this, self] {
        if (self) m_signingIn = false;
    });
    const quint64 session = m_session;
    QCoro::Task<std::optional<TokenPair>> bounded = hc::withTimeout(std::move(request), m_durations.signIn);
    auto answer = co_await hc::attempt(std::move(bounded));
    if (answer.failed()) {
        const std::optional<AppErrorKind> kind = appErrorKindOf(answer.error);
        if (!kind) {
            // Raw texts are for the log; the caller sees what any other failure would show.
            AppLogger::warn(QStringLiteral("Sign-in failed: ") + describeError(answer.error));
            throw AppException(AppErrorKind::unavailable);
        }
        if (*kind == AppErrorKind::emailNotVerified && self && !cancel.isCancelled()) {
            m_pendingEmail = email;
            m_pendingCodeSent = !codeNotSent(answer.error);
        }
        std::rethrow_exception(answer.error);
    }
    if (!*answer.value) {
        cancel.cancel(QStringLiteral("sign-in time limit passed"));
        throw AppException(timeoutKind);
    }
    // The screen that asked has gone, or a guest switch or another sign-in came first:
    // these tokens would overrule what the user did since.
    if (!self || cancel.isCancelled() || session != m_session) throw AppException(AppErrorKind::unknown);
    co_await adoptTokens(std::move(**answer.value));
}

QCoro::Task<> SessionController::adoptTokens(TokenPair tokens) {
    QPointer self(this);
    const quint64 session = beginSession();
    const auto limit = m_durations.tokenPersist;
    const auto stored = co_await hc::attempt(hc::within(m_tokens.store(std::move(tokens)), limit));
    // The token cache already holds the new pair, so requests work meanwhile.
    if (stored.failed())
        AppLogger::warn(QStringLiteral("Token persistence was slow after login: ") +
                        describeError(stored.error));
    if (!self || session != m_session) co_return;
    // Its notice was about the session this one replaces.
    m_reason.take();
    setState(m_state.copyWith({.phase = SessionPhase::authenticated}));
    Analytics::event(QStringLiteral("login_success"));
    hc::detach(completePostAuth(session), QStringLiteral("Post-auth bootstrap"));
}

QCoro::Task<> SessionController::completePostAuth(quint64 session) {
    QPointer self(this);
    const auto limit = m_durations.network;
    auto current = [&] { return self && session == m_session; };
    try {
        const UserProfile profile = co_await hc::within(m_gateway.me(), limit);
        if (!current()) co_return;
        setState(m_state.copyWith({.user = profile}));
        co_await cacheUser(profile);
        if (!current()) co_return;
        co_await hc::within(registerDevice(), limit);
        if (!current()) co_return;
        co_await prefetchEssentials();
    } catch (...) {
        AppLogger::warn(QStringLiteral("Post-auth bootstrap failed, continuing signed in anyway: ") +
                        describeError(std::current_exception()));
    }
}

QCoro::Task<> SessionController::prefetchEssentials() {
    if (!m_prefetch) co_return;
    // Warming the caches is a courtesy: its failure is ignored, the screens fetch what they miss.
    co_await hc::attempt(hc::withTimeout(m_prefetch(), m_durations.prefetch));
}

QCoro::Task<> SessionController::continueAsGuest() {
    QPointer self(this);
    beginSession();
    co_await savePreference(PrefsStore::set(PrefKeys::guestMode, true));
    if (self) setState(m_state.copyWith({.phase = SessionPhase::guest, .clearUser = true}));
}

QCoro::Task<> SessionController::exitGuestMode() {
    QPointer self(this);
    beginSession();
    co_await savePreference(PrefsStore::set(PrefKeys::guestMode, false));
    if (self) setState(m_state.copyWith({.phase = SessionPhase::unauthenticated, .clearUser = true}));
}

QCoro::Task<> SessionController::logout() {
    return m_signOut.run([this] { return signOutOnce(true); });
}

QCoro::Task<> SessionController::forceLogout() {
    return m_signOut.run([this] { return signOutOnce(false); });
}

QCoro::Task<> SessionController::signOutOnce(bool tellCore) {
    QPointer self(this);
    const bool goOn = co_await runBeforeSignOut();
    if (!self || !goOn) co_return;
    if (tellCore) {
        const quint64 session = m_session;
        // A failed read just leaves Core uninformed: signing out locally does not need it.
        const std::optional<QString> refreshToken =
            (co_await hc::attempt(m_tokens.refreshToken())).value.value_or(std::nullopt);
        if (!self || session != m_session) co_return;
        if (present(refreshToken)) {
            const auto sent = co_await hc::attempt(m_gateway.logout(*refreshToken));
            // The local sign-out goes ahead whatever happened on the way to Core.
            if (sent.failed())
                AppLogger::warn(QStringLiteral("Sign-out request failed: ") + describeError(sent.error));
            if (!self || session != m_session) co_return;
        }
    }
    co_await clearSession();
}

QCoro::Task<bool> SessionController::runBeforeSignOut() {
    if (!m_beforeSignOut) co_return true;
    QPointer self(this);
    const quint64 session = m_session;
    const std::chrono::milliseconds limit = m_durations.beforeSignOut;
    QCoro::Task<bool> bounded = hc::withTimeout(runHook(m_beforeSignOut), limit);
    const auto ran = co_await hc::attempt(std::move(bounded));
    if (!self) co_return false;
    // Either way the sign-out goes on: the user asked for it, or Core refused the session.
    if (ran.failed())
        AppLogger::warn(QStringLiteral("Work before sign-out failed: ") + describeError(ran.error));
    else if (!*ran.value)
        AppLogger::warn(QStringLiteral("Work before sign-out did not finish: ") +
                        QString::fromUtf8(hc::TimeoutError(limit).what()));
    co_return session == m_session;
}

QCoro::Task<> SessionController::clearSession() {
    QPointer self(this);
    beginSession();
    // Before the stores are cleared, so that no fetch of this account saves anything
    // while they are.
    emit signingOut();
    const auto cleared = co_await hc::attempt(SecureStore::clearSession());
    // The tokens are gone from memory already; a store that refuses the rest must not
    // keep the user signed in.
    if (cleared.failed())
        AppLogger::warn(QStringLiteral("Clearing the secure session failed: ") +
                        describeError(cleared.error));
    // Biometric unlock, guest mode and every saved Core answer go with the account.
    co_await savePreference(PrefsStore::clearAtSignOut());
    if (self) setState(m_state.copyWith({.phase = SessionPhase::unauthenticated, .clearUser = true}));
}

QCoro::Task<bool> SessionController::refreshTokens() {
    return m_refresh.run([this] { return refreshTokensOnce(); });
}

QCoro::Task<bool> SessionController::refreshTokensOnce() {
    QPointer self(this);
    const quint64 session = m_session;
    // A token that can't be read is no token: nothing to refresh with.
    const std::optional<QString> refreshToken =
        (co_await hc::attempt(m_tokens.refreshToken())).value.value_or(std::nullopt);
    if (!self || !present(refreshToken)) co_return false;

    const auto answer = co_await hc::attempt(m_gateway.refresh(*refreshToken));
    if (!self) co_return false;
    const std::optional<TokenPair>& pair = answer.value;
    std::exception_ptr failure = answer.error;
    if (pair && session != m_session) {
        // A sign-out or another sign-in happened meanwhile: storing this pair would
        // bring back the session that ended, or replace the new one.
        AppLogger::debug(QStringLiteral("Refreshed tokens dropped: the session has already ended"));
        co_return false;
    }
    if (pair) {
        failure = (co_await hc::attempt(m_tokens.store(*pair))).error;
        if (!self) co_return false;
    }
    if (!failure) {
        AppLogger::debug(QStringLiteral("Session refreshed"));
        co_return true;
    }

    const AppErrorKind kind = appErrorKindOf(failure).value_or(AppErrorKind::unknown);
    const bool refused = kind == AppErrorKind::invalidCredentials || kind == AppErrorKind::sessionExpired ||
                         kind == AppErrorKind::accessDenied;
    if (refused && session != m_session) {
        // A sign-in or sign-out happened meanwhile; the refusal is about tokens already gone.
        AppLogger::debug(QStringLiteral("Refresh refused for a session that has already ended"));
        co_return false;
    }
    if (!refused) {
        AppLogger::warn(QStringLiteral("Token refresh failed transiently (") + toString(kind) +
                        QStringLiteral("), leaving session intact"));
        co_return false;
    }
    AppLogger::warn(QStringLiteral("Refresh token rejected by Core (") + toString(kind) +
                    QStringLiteral(") — ending session"));
    m_reason.set(AppErrorKind::sessionExpired);
    // Not awaited: the hook's own requests may be waiting on this refresh.
    hc::detach(forceLogout(), QStringLiteral("Ending the refused session"));
    co_return false;
}

std::optional<UserProfile> SessionController::readCachedUser() {
    const std::optional<QString> cached = PrefsStore::get(PrefKeys::cacheUser);
    if (!cached || cached->isEmpty()) return std::nullopt;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(cached->toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
    return UserProfile::fromJson(document.object());
}

QCoro::Task<> SessionController::cacheUser(UserProfile profile) {
    const QByteArray json = QJsonDocument(profile.toJson()).toJson(QJsonDocument::Compact);
    co_await savePreference(PrefsStore::set(PrefKeys::cacheUser, QString::fromUtf8(json)));
}
