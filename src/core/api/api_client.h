#pragma once

#include "core/api/api_path.h"
#include "core/api/api_request.h"
#include "core/api/auth_interceptor.h"
#include "core/errors/error_mapper.h"

#include <QDateTime>
#include <QJsonValue>
#include <QList>
#include <QNetworkAccessManager>
#include <QSslCertificate>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

class HttpClientError;

// Carries every request to the Core API: fixed headers and time limits, failover
// between the primary and the mirror endpoint, retries with back-off, request ids,
// logging, and one AppException for every final failure.
class ApiClient {
    Q_DISABLE_COPY_MOVE(ApiClient)
public:
    struct Settings {
        std::chrono::milliseconds connectTimeout{12000};
        std::chrono::milliseconds receiveTimeout{20000};
        std::chrono::milliseconds attemptLimit{5000};
        std::chrono::milliseconds backoffStep{600};
        AuthInterceptor::Durations auth{};
        // Extra roots to trust, for a Core endpoint with a private certificate.
        QList<QSslCertificate> caCertificates;
        // Primary first, then the mirror.
        QList<QUrl> baseUrls = defaultBaseUrls();
        // The offline flag's committed value: transport failures then read as "no internet".
        std::function<bool()> isOffline;
        // The clock behind the return to the primary.
        std::function<QDateTime()> clock = [] { return QDateTime::currentDateTime(); };
    };

    // Reads the decoded body (into the caller's result). It runs inside the
    // attempt: its own AppException passes through unchanged, any other error in
    // it becomes `unavailable`, and neither is retried.
    using Parse = std::function<void(const QJsonValue&)>;

    // What a POST carries besides its path; every field may be left out.
    struct PostOptions {
        std::optional<QByteArray> body;
        // Lets a screen abandon the request it no longer waits for.
        std::optional<CancelToken> cancel;
        Parse parse;
        // Retried twice after a connection failure, like a GET: for sign-in calls and
        // posts that are safe to send again.
        bool retryOnConnectionError = false;
    };

    ApiClient(AuthInterceptor::ReadAccessToken readAccessToken, AuthInterceptor::RefreshTokens refreshTokens,
              Settings settings = defaultSettings());
    // Requests still running fail with `unavailable`; none touches the client afterwards.
    ~ApiClient();

    // Each yields the decoded body, or fails with an AppException.
    QCoro::Task<QJsonValue> get(ApiPath path, Parse parse = {});
    QCoro::Task<QJsonValue> post(ApiPath path, PostOptions options);
    QCoro::Task<QJsonValue> deleteRequest(ApiPath path);
    QCoro::Task<QJsonValue> postWithoutAuth(ApiPath path, std::optional<QByteArray> body, Parse parse = {});

    // The failover state: the endpoint in use, after the return to the primary is due.
    QUrl currentBaseUrl();
    const QList<QUrl>& baseUrls() const { return m_settings.baseUrls; }
    int activeIndex() const { return m_activeIndex; }

    // The built-in endpoints, or HALCYRENE_CORE_URLS ("primary,mirror") when set. An
    // address that is not https (plain http only on loopback) is left out with a warning,
    // so a bearer token never crosses the network in the clear.
    static QList<QUrl> defaultBaseUrls();
    // Settings with HALCYRENE_CORE_CA (a PEM file of extra roots) applied.
    static Settings defaultSettings();

    static constexpr const char* kFeatures = "hysteria-obfs,email-verification";

private:
    QCoro::Task<QJsonValue> run(ApiRequest request, Parse parse, int retries, bool withAuth);
    QCoro::Task<ApiResponse> sendMain(ApiRequest request);
    QCoro::Task<ApiResponse> sendBare(ApiRequest request);
    QCoro::Task<ApiResponse> perform(ApiRequest request);
    void syncBase();
    void switchBase(const QUrl& failedBase);
    std::optional<int> gatewayStatus(std::exception_ptr error, const QUrl& base) const;
    static bool isRetryableConnectionError(std::exception_ptr error);
    void logRequest(ApiRequest& request) const;
    // Called after every wait: a client destroyed meanwhile ends the request.
    static void ensureAlive(const std::shared_ptr<bool>& alive);

    Settings m_settings;
    AuthInterceptor m_auth;
    QNetworkAccessManager m_network;
    ErrorMapper m_errors;
    int m_activeIndex = 0;
    std::optional<QDateTime> m_switchedAt;
    QUrl m_base;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
