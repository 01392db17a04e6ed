#include "services/session/session_controller.h"

#include "core/api/api_auth_bindings.h"
#include "core/async/with_timeout.h"
#include "core/errors/app_exception.h"
#include "core/errors/describe_error.h"
#include "core/logging/app_logger.h"
#include "core/qml/engine_instance.h"
#include "core/storage/prefs_store.h"
#include "core/storage/secure_store.h"
#include "core/storage/storage_keys.h"
#include "core/storage/token_store.h"
#include "services/core_api/core_gateway.h"
#include "services/session/device_service.h"
#include "services/session/forced_logout_reason.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QTimer>

namespace {

std::optional<AppErrorKind> appErrorKind(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const AppException& e) {
        return e.kind();
    } catch (...) {
        return std::nullopt;
    }
}

bool present(const std::optional<QString>& token) {
    return token && !token->isEmpty();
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
    QTimer::singleShot(0, this, [this] { bootstrapSessionGuarded(); });
}

void SessionController::setState(SessionState next) {
    if (next == m_state) return;
    m_state = std::move(next);
    emit stateChanged();
}

QCoro::Task<> SessionController::bootstrapSessionGuarded() {
    QPointer self(this);
    const std::chrono::milliseconds limit = m_durations.bootstrap;
    bool finished = false;
    std::exception_ptr failure;
    try {
        finished = co_await hc::withTimeout(bootstrapSession(), limit);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || (finished && !failure)) co_return;
    const QString why = failure ? describeError(failure) : hc::TimeoutError(limit).what();
    AppLogger::warn(QStringLiteral("bootstrapSession did not complete in time, falling back: ") + why);
    // The abandoned bootstrap may still finish; it must not overrule the fallback.
    ++m_bootstrapGeneration;
    if (m_state.phase != SessionPhase::booting) co_return;
    if (failure) {
        try {
            co_await SecureStore::clearSession();
        } catch (...) {
            // Ignored: the fallback below is what matters.
        }
        if (!self || m_state.phase != SessionPhase::booting) co_return;
    }
    // A store that is merely slow (a keyring waiting for its unlock prompt) holds
    // valid tokens and the device id: keep them for the next start.
    setState(m_state.copyWith(SessionPhase::unauthenticated, std::nullopt, std::nullopt, true));
}

QCoro::Task<> SessionController::bootstrapSession() {
    QPointer self(this);
    const quint64 generation = m_bootstrapGeneration;
    if (PrefsStore::get(PrefKeys::guestMode)) {
        setState(m_state.copyWith(SessionPhase::guest, std::nullopt, std::nullopt, true));
        co_return;
    }
    std::optional<QString> access;
    std::optional<QString> refresh;
    std::exception_ptr failure;
    try {
        access = co_await m_tokens.accessToken();
        refresh = co_await m_tokens.refreshToken();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || generation != m_bootstrapGeneration) co_return;
    if (failure) {
        AppLogger::warn(QStringLiteral("SecureStore read failed during bootstrap: ") +
                        describeError(failure));
        setState(m_state.copyWith(SessionPhase::unauthenticated, std::nullopt, std::nullopt, true));
        co_return;
    }
    if (!present(access) || !present(refresh)) {
        setState(m_state.copyWith(SessionPhase::unauthenticated, std::nullopt, std::nullopt, true));
        co_return;
    }
    SessionState next = m_state.copyWith(SessionPhase::authenticated);
    next.user = readCachedUser();
    setState(std::move(next));
    validateSessionInBackground(beginSession());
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
    auto keepCached = [&] { setState(m_state.copyWith(SessionPhase::authenticated, std::nullopt, config)); };

    std::optional<UserProfile> profile;
    std::exception_ptr failure;
    try {
        profile = co_await hc::within(m_gateway.me(), limit);
        co_await hc::within(registerDevice(), limit);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!current()) co_return;

    const std::optional<AppErrorKind> kind = failure ? appErrorKind(failure) : std::nullopt;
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
        failure = nullptr;
        try {
            profile = co_await hc::within(m_gateway.me(), limit);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!current()) co_return;
        if (failure) {
            AppLogger::warn(QStringLiteral("Background session validation failed: ") +
                            describeError(failure));
            co_return;
        }
    } else if (kind) {
        keepCached();
        co_return;
    }

    setState(m_state.copyWith(SessionPhase::authenticated, *profile, config));
    co_await cacheUser(*profile);
    if (current()) co_await prefetchEssentials();
}

QCoro::Task<> SessionController::onAuthenticated(TokenPair tokens) {
    QPointer self(this);
    const quint64 session = beginSession();
    const auto limit = m_durations.tokenPersist;
    try {
        co_await hc::within(m_tokens.store(std::move(tokens)), limit);
    } catch (...) {
        // The token cache already holds the new pair, so requests work meanwhile.
        AppLogger::warn(QStringLiteral("Token persistence was slow after login: ") +
                        describeError(std::current_exception()));
    }
    if (!self || session != m_session) co_return;
    setState(m_state.copyWith(SessionPhase::authenticated));
    completePostAuth(session);
}

QCoro::Task<> SessionController::completePostAuth(quint64 session) {
    QPointer self(this);
    const auto limit = m_durations.network;
    auto current = [&] { return self && session == m_session; };
    try {
        const UserProfile profile = co_await hc::within(m_gateway.me(), limit);
        if (!current()) co_return;
        setState(m_state.copyWith(std::nullopt, profile));
        co_await cacheUser(profile);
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
    try {
        co_await hc::withTimeout(m_prefetch(), m_durations.prefetch);
    } catch (...) {
        // Warming the caches is a courtesy; the screens fetch what they miss.
    }
}

QCoro::Task<> SessionController::continueAsGuest() {
    QPointer self(this);
    beginSession();
    co_await PrefsStore::set(PrefKeys::guestMode, true);
    if (self) setState(m_state.copyWith(SessionPhase::guest, std::nullopt, std::nullopt, true));
}

QCoro::Task<> SessionController::exitGuestMode() {
    QPointer self(this);
    beginSession();
    co_await PrefsStore::set(PrefKeys::guestMode, false);
    if (self) setState(m_state.copyWith(SessionPhase::unauthenticated, std::nullopt, std::nullopt, true));
}

QCoro::Task<> SessionController::logout() {
    if (m_loggingOut) co_return;
    m_loggingOut = true;
    QPointer self(this);
    std::optional<QString> refreshToken;
    try {
        refreshToken = co_await m_tokens.refreshToken();
    } catch (...) {
        // Signing out locally does not need it.
    }
    if (!self) co_return;
    if (present(refreshToken)) co_await m_gateway.logout(*refreshToken);
    if (!self) co_return;
    std::exception_ptr failure;
    try {
        co_await forceLogout();
    } catch (...) {
        failure = std::current_exception();
    }
    if (self) m_loggingOut = false;
    if (failure) std::rethrow_exception(failure);
}

QCoro::Task<> SessionController::forceLogout() {
    QPointer self(this);
    beginSession();
    // Before the stores are cleared, so that no fetch of this account saves anything
    // while they are.
    emit signingOut();
    try {
        co_await SecureStore::clearSession();
    } catch (...) {
        // The tokens are gone from memory already; a store that refuses the rest
        // must not keep the user signed in.
        AppLogger::warn(QStringLiteral("Clearing the secure session failed: ") +
                        describeError(std::current_exception()));
    }
    // Biometric unlock, guest mode and every saved Core answer go with the account.
    co_await PrefsStore::clearAtSignOut();
    if (self) setState(m_state.copyWith(SessionPhase::unauthenticated, std::nullopt, std::nullopt, true));
}

QCoro::Task<bool> SessionController::refreshTokens() {
    return m_refresh.run([this] { return refreshTokensOnce(); });
}

QCoro::Task<bool> SessionController::refreshTokensOnce() {
    QPointer self(this);
    const quint64 session = m_session;
    std::optional<QString> refreshToken;
    try {
        refreshToken = co_await m_tokens.refreshToken();
    } catch (...) {
        refreshToken.reset();
    }
    if (!self || !present(refreshToken)) co_return false;

    std::exception_ptr failure;
    try {
        const TokenPair pair = co_await m_gateway.refresh(*refreshToken);
        co_await m_tokens.store(pair);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return false;
    if (!failure) {
        AppLogger::debug(QStringLiteral("Session refreshed"));
        co_return true;
    }

    const AppErrorKind kind = appErrorKind(failure).value_or(AppErrorKind::unknown);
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
    co_await forceLogout();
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
    co_await PrefsStore::set(PrefKeys::cacheUser, QString::fromUtf8(json));
}
