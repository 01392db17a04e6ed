#pragma once

#include "core/api/api_request.h"

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>

class HttpClientError;

struct AuthDurations {
    std::chrono::milliseconds tokenRead{8000};
    std::chrono::milliseconds refresh{30000};
};

// Adds the bearer token to every request but sign-in calls, and on a 401 refreshes
// the tokens once and replays the request once.
class AuthInterceptor {
public:
    using ReadAccessToken = std::function<QCoro::Task<std::optional<QString>>()>;
    using RefreshTokens = std::function<QCoro::Task<bool>()>;
    using Replay = std::function<QCoro::Task<ApiResponse>(ApiRequest)>;

    using Durations = AuthDurations;

    AuthInterceptor(ReadAccessToken readAccessToken, RefreshTokens refreshTokens, Durations durations = {});

    static bool isPublicPath(const QString& path);
    static bool isAuthPath(const QString& path);

    QCoro::Task<> onRequest(ApiRequest& request) const;
    // The replayed response, or none to pass the failure on. A failure of the
    // replay itself is thrown when it is an HTTP-client failure.
    QCoro::Task<std::optional<ApiResponse>> onError(const HttpClientError& error, const ApiRequest& request,
                                                    const Replay& replay) const;

    // Never fails: a stalled or failing read gives none.
    QCoro::Task<std::optional<QString>> readTokenBounded() const;

private:
    static QCoro::Task<std::optional<QString>> readTokenBounded(ReadAccessToken read,
                                                                std::chrono::milliseconds limit);

    ReadAccessToken m_readAccessToken;
    RefreshTokens m_refreshTokens;
    Durations m_durations;
};
