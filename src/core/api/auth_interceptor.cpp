#include "core/api/auth_interceptor.h"

#include "core/async/with_timeout.h"
#include "core/errors/describe_error.h"
#include "core/errors/http_client_error.h"
#include "core/logging/app_logger.h"

#include <array>

namespace {

constexpr std::array kPublicPaths{"/auth/login", "/auth/register", "/auth/refresh", "/auth/forgot"};
constexpr std::array kAuthPaths{"/auth/login", "/auth/register", "/auth/refresh", "/auth/logout"};

template <size_t N> bool containsAny(const QString& path, const std::array<const char*, N>& needles) {
    for (const char* needle : needles) {
        if (path.contains(QLatin1String(needle))) return true;
    }
    return false;
}

const QByteArray kAuthorization = QByteArrayLiteral("Authorization");
const QString kRetried = QStringLiteral("hc_retried");

} // namespace

AuthInterceptor::AuthInterceptor(ReadAccessToken readAccessToken, RefreshTokens refreshTokens,
                                 Durations durations)
    : m_readAccessToken(std::move(readAccessToken))
    , m_refreshTokens(std::move(refreshTokens))
    , m_durations(durations) {}

bool AuthInterceptor::isPublicPath(const QString& path) {
    return containsAny(path, kPublicPaths);
}

bool AuthInterceptor::isAuthPath(const QString& path) {
    return containsAny(path, kAuthPaths);
}

QCoro::Task<std::optional<QString>> AuthInterceptor::readTokenBounded() const {
    return readTokenBounded(m_readAccessToken, m_durations.tokenRead);
}

QCoro::Task<std::optional<QString>> AuthInterceptor::readTokenBounded(ReadAccessToken read,
                                                                      std::chrono::milliseconds limit) {
    try {
        auto token = co_await hc::withTimeout(read(), limit);
        if (token) co_return *token;
        AppLogger::warn(QStringLiteral("readAccessToken stalled/failed: timed out"));
    } catch (...) {
        AppLogger::warn(QStringLiteral("readAccessToken stalled/failed: ") +
                        describeError(std::current_exception()));
    }
    co_return std::nullopt;
}

QCoro::Task<> AuthInterceptor::onRequest(ApiRequest& request) const {
    if (isPublicPath(request.path)) co_return;
    const auto token = co_await readTokenBounded();
    if (token && !token->isEmpty()) request.headers.insert(kAuthorization, "Bearer " + token->toUtf8());
}

QCoro::Task<std::optional<ApiResponse>> AuthInterceptor::onError(const HttpClientError& error,
                                                                 const ApiRequest& request,
                                                                 const Replay& replay) const {
    const auto status = error.details().statusCode;
    if (status != 401 || request.attributes.value(kRetried).toBool() || isAuthPath(request.path))
        co_return std::nullopt;

    // Copies: the client that owns this interceptor may be gone when a wait ends.
    const ReadAccessToken read = m_readAccessToken;
    const RefreshTokens refresh = m_refreshTokens;
    const Durations durations = m_durations;
    const QByteArray sent = request.headers.value(kAuthorization);
    auto token = co_await readTokenBounded(read, durations.tokenRead);
    if (!token || token->isEmpty() || "Bearer " + token->toUtf8() == sent) {
        AppLogger::debug(QStringLiteral("Access token rejected, attempting refresh"));
        bool ok = false;
        try {
            ok = (co_await hc::withTimeout(refresh(), durations.refresh)).value_or(false);
        } catch (...) {
            ok = false;
        }
        if (!ok) co_return std::nullopt;
        token = co_await readTokenBounded(read, durations.tokenRead);
    }

    ApiRequest again = request; // keeps its X-Request-Id
    again.attributes.insert(kRetried, true);
    if (token) again.headers.insert(kAuthorization, "Bearer " + token->toUtf8());
    try {
        co_return co_await replay(std::move(again));
    } catch (const HttpClientError&) {
        throw;
    } catch (...) {
        co_return std::nullopt;
    }
}
