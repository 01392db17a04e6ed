#include "core/api/api_client.h"

#include "core/async/attempt.h"
#include "core/async/with_timeout.h"
#include "core/errors/app_exception.h"
#include "core/errors/describe_error.h"
#include "core/errors/error_mapper.h"
#include "core/errors/http_client_error.h"
#include "core/logging/app_logger.h"

#include <QFile>
#include <QHostAddress>
#include <QNetworkReply>
#include <QSslConfiguration>
#include <QTimer>
#include <QUuid>

#include <qcoro/qcoronetworkreply.h>
#include <qcoro/qcorotimer.h>

#include <stdexcept>

namespace {

bool isLoopback(const QUrl& url) {
    const QString host = url.host();
    return host == QLatin1String("localhost") || QHostAddress(host).isLoopback();
}

// The expiry of the per-attempt wait; the request itself runs on.
class AttemptTimeout : public std::runtime_error {
public:
    AttemptTimeout()
        : std::runtime_error("attempt time limit reached") {}
};

constexpr qint64 kReturnToPrimaryMs = 600'000;

} // namespace

ApiClient::ApiClient(AuthInterceptor::ReadAccessToken readAccessToken,
                     AuthInterceptor::RefreshTokens refreshTokens, Settings settings)
    : m_settings(std::move(settings))
    , m_auth(std::move(readAccessToken), std::move(refreshTokens), m_settings.auth)
    , m_errors(m_settings.isOffline)
    , m_base(m_settings.baseUrls.value(0)) {
    m_network.setRedirectPolicy(QNetworkRequest::SameOriginRedirectPolicy);
}

ApiClient::~ApiClient() {
    *m_alive = false;
    // Aborting finishes each reply now, so its request unwinds while the client exists.
    for (QNetworkReply* reply : m_network.findChildren<QNetworkReply*>())
        reply->abort();
}

void ApiClient::ensureAlive(const std::shared_ptr<bool>& alive) {
    if (!*alive) throw AppException(AppErrorKind::unavailable);
}

QList<QUrl> ApiClient::defaultBaseUrls() {
    const QString configured = qEnvironmentVariable("HALCYRENE_CORE_URLS");
    if (!configured.isEmpty()) {
        QList<QUrl> urls;
        for (const QString& part : configured.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            const QUrl url(part.trimmed());
            if (url.scheme() == QLatin1String("https") ||
                (url.scheme() == QLatin1String("http") && isLoopback(url)))
                urls << url;
            else
                AppLogger::warn(
                    QStringLiteral("Ignoring a Core address that is not https: ") +
                    url.toDisplayString(QUrl::RemoveUserInfo | QUrl::RemovePath | QUrl::RemoveQuery));
        }
        if (!urls.isEmpty()) return urls;
    }
    return {QUrl(QStringLiteral("https://core.halcyrene.app/core/v1")),
            QUrl(QStringLiteral("https://mirror.halcyrene.app/v1"))};
}

ApiClient::Settings ApiClient::defaultSettings() {
    Settings settings;
    const QString caFile = qEnvironmentVariable("HALCYRENE_CORE_CA");
    if (!caFile.isEmpty()) settings.caCertificates = QSslCertificate::fromPath(caFile, QSsl::Pem);
    return settings;
}

QUrl ApiClient::currentBaseUrl() {
    if (m_activeIndex != 0 && m_switchedAt &&
        m_switchedAt->msecsTo(m_settings.clock()) > kReturnToPrimaryMs) {
        m_activeIndex = 0;
        m_switchedAt.reset();
    }
    return m_settings.baseUrls.value(m_activeIndex);
}

void ApiClient::syncBase() {
    const QUrl current = currentBaseUrl();
    if (m_base != current) m_base = current;
}

void ApiClient::switchBase(const QUrl& failedBase) {
    const QList<QUrl>& urls = m_settings.baseUrls;
    if (urls.size() >= 2 && urls.value(m_activeIndex) == failedBase) {
        m_activeIndex = (m_activeIndex + 1) % urls.size();
        m_switchedAt = m_activeIndex != 0 ? std::optional(m_settings.clock()) : std::nullopt;
        m_base = urls.value(m_activeIndex);
        AppLogger::warn(QStringLiteral("Core route switched to ") + m_base.toString());
        return;
    }
    syncBase();
}

std::optional<int> ApiClient::gatewayStatus(std::exception_ptr error, const QUrl& base) const {
    try {
        std::rethrow_exception(error);
    } catch (const HttpClientError& e) {
        const auto status = e.details().statusCode;
        const auto& urls = m_settings.baseUrls;
        if (status && !urls.isEmpty() && base != urls.last() &&
            (*status == 502 || *status == 503 || *status == 504))
            return status;
    } catch (...) {
    }
    return std::nullopt;
}

bool ApiClient::isRetryableConnectionError(std::exception_ptr error) {
    using Kind = HttpClientError::Kind;
    try {
        std::rethrow_exception(error);
    } catch (const AttemptTimeout&) {
        return true;
    } catch (const HttpClientError& e) {
        const auto& d = e.details();
        if (d.statusCode) return false;
        return d.kind == Kind::connectionError || d.kind == Kind::connectionTimeout ||
               d.kind == Kind::sendTimeout || d.kind == Kind::receiveTimeout || d.kind == Kind::unknown;
    } catch (...) {
    }
    return false;
}

namespace {
ApiRequest requestFor(QByteArray method, ApiPath path, std::optional<QByteArray> body = std::nullopt) {
    ApiRequest request{std::move(method), std::move(path.path), std::move(body)};
    request.route = std::move(path.route);
    return request;
}
} // namespace

QCoro::Task<QJsonValue> ApiClient::get(ApiPath path, Parse parse) {
    ApiRequest request = requestFor("GET", std::move(path));
    co_return co_await run(std::move(request), std::move(parse), 2, true);
}

QCoro::Task<QJsonValue> ApiClient::post(ApiPath path, PostOptions options) {
    ApiRequest request = requestFor("POST", std::move(path), std::move(options.body));
    request.cancelToken = std::move(options.cancel);
    const int retries = options.retryOnConnectionError ? 2 : 0;
    co_return co_await run(std::move(request), std::move(options.parse), retries, true);
}

QCoro::Task<QJsonValue> ApiClient::deleteRequest(ApiPath path) {
    ApiRequest request = requestFor("DELETE", std::move(path));
    co_return co_await run(std::move(request), {}, 0, true);
}

QCoro::Task<QJsonValue> ApiClient::postWithoutAuth(ApiPath path, std::optional<QByteArray> body,
                                                   Parse parse) {
    ApiRequest request = requestFor("POST", std::move(path), std::move(body));
    co_return co_await run(std::move(request), std::move(parse), 0, false);
}

QCoro::Task<QJsonValue> ApiClient::run(ApiRequest request, Parse parse, int retries, bool withAuth) {
    const std::shared_ptr<bool> alive = m_alive;
    int attempt = 0;
    bool gatewayRepeatUsed = false;
    for (;;) {
        syncBase();
        const QUrl base = m_base;
        auto sending = withAuth ? sendMain(request) : sendBare(request);
        std::optional<ApiResponse> response;
        std::exception_ptr failure;
        if (retries > 0) {
            // Only this wait is bounded; the request itself runs on.
            auto bounded = co_await hc::attempt(hc::withTimeout(std::move(sending), m_settings.attemptLimit));
            response = bounded.value.value_or(std::nullopt);
            failure = bounded.error;
            if (!response && !failure) failure = std::make_exception_ptr(AttemptTimeout());
        } else {
            auto answered = co_await hc::attempt(std::move(sending));
            response = std::move(answered.value);
            failure = answered.error;
        }
        ensureAlive(alive);

        if (!failure) {
            const QJsonValue decoded = response->decoded();
            if (parse) {
                try {
                    parse(decoded);
                } catch (const AppException&) {
                    throw;
                } catch (...) {
                    throw AppException(AppErrorKind::unavailable);
                }
            }
            co_return decoded;
        }

        const auto status = gatewayStatus(failure, base);
        const bool retryable = isRetryableConnectionError(failure);
        if (status || retryable) switchBase(base);
        if ((status == 502 || status == 503) && !gatewayRepeatUsed) {
            gatewayRepeatUsed = true;
            continue;
        }
        if (attempt < retries && retryable) {
            ++attempt;
            AppLogger::warn(QStringLiteral("Connection error, retrying (%1/%2): ").arg(attempt).arg(retries) +
                            describeError(failure));
            QTimer backoff;
            backoff.setSingleShot(true);
            backoff.start(m_settings.backoffStep * attempt);
            co_await backoff;
            ensureAlive(alive);
            continue;
        }
        throw m_errors.map(failure);
    }
}

void ApiClient::logRequest(ApiRequest& request) const {
    if (!request.headers.contains(QByteArrayLiteral("X-Request-Id")))
        request.headers.insert(QByteArrayLiteral("X-Request-Id"),
                               QUuid::createUuid().toString(QUuid::WithoutBraces).toLatin1());
    AppLogger::debug(QString::fromLatin1(request.method) + QLatin1Char(' ') + request.route);
}

namespace {
void logFailure(const ApiRequest& request, const HttpClientError& error) {
    const auto status = error.details().statusCode;
    AppLogger::warn(QStringLiteral("HTTP ") + (status ? QString::number(*status) : QStringLiteral("-")) +
                    QLatin1Char(' ') + request.route);
}
} // namespace

QCoro::Task<ApiResponse> ApiClient::sendBare(ApiRequest request) {
    logRequest(request);
    std::optional<HttpClientError> failed;
    try {
        co_return co_await perform(request);
    } catch (const HttpClientError& error) {
        failed = error;
    }
    logFailure(request, *failed);
    throw *failed;
}

QCoro::Task<ApiResponse> ApiClient::sendMain(ApiRequest request) {
    const std::shared_ptr<bool> alive = m_alive;
    co_await m_auth.onRequest(request);
    ensureAlive(alive);
    logRequest(request);
    std::optional<HttpClientError> failed;
    try {
        co_return co_await perform(request);
    } catch (const HttpClientError& error) {
        failed = error;
    }
    ensureAlive(alive);
    // Named, not written inside the awaited call: GCC 12 destroys a capturing lambda
    // that is a temporary of a co_await expression twice.
    const AuthInterceptor::Replay replay = [this, alive](ApiRequest again) {
        ensureAlive(alive);
        return sendMain(std::move(again));
    };
    std::optional<ApiResponse> replayed;
    try {
        replayed = co_await m_auth.onError(*failed, request, replay);
    } catch (const HttpClientError& replayError) {
        failed = replayError;
    }
    ensureAlive(alive);
    if (replayed) co_return *replayed;
    logFailure(request, *failed);
    throw *failed;
}

QCoro::Task<ApiResponse> ApiClient::perform(ApiRequest request) {
    QUrl url(m_base.toString(QUrl::FullyEncoded) + request.path, QUrl::StrictMode);
    QNetworkRequest http(url);
    http.setRawHeader("Accept", "application/json");
    http.setRawHeader("Content-Type", "application/json");
    http.setRawHeader("X-Halcyrene-Features", kFeatures);
    for (auto it = request.headers.cbegin(); it != request.headers.cend(); ++it)
        http.setRawHeader(it.key(), it.value());
    if (!m_settings.caCertificates.isEmpty()) {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.addCaCertificates(m_settings.caCertificates);
        http.setSslConfiguration(tls);
    }

    std::unique_ptr<QNetworkReply> reply(
        m_network.sendCustomRequest(http, request.method, request.body.value_or(QByteArray())));

    // Connect-and-send, then receive, each under its own limit.
    auto timeoutKind = HttpClientError::Kind::connectionTimeout;
    bool timedOut = false;
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, reply.get(), [&] {
        timedOut = true;
        reply->abort();
    });
    QObject::connect(reply.get(), &QNetworkReply::requestSent, &limit, [&] {
        timeoutKind = HttpClientError::Kind::receiveTimeout;
        limit.start(m_settings.receiveTimeout);
    });
    QObject::connect(reply.get(), &QNetworkReply::downloadProgress, &limit, [&] {
        if (timeoutKind == HttpClientError::Kind::receiveTimeout) limit.start(m_settings.receiveTimeout);
    });
    if (request.cancelToken) {
        if (request.cancelToken->isCancelled())
            reply->abort();
        else
            QObject::connect(request.cancelToken->state(), &CancelTokenState::cancelRequested, reply.get(),
                             &QNetworkReply::abort);
    }
    limit.start(m_settings.connectTimeout);

    if (!reply->isFinished()) co_await qCoro(reply.get()).waitForFinished(std::chrono::milliseconds(-1));
    limit.stop();

    const QByteArray body = reply->isOpen() ? reply->readAll() : QByteArray();
    if (timedOut) {
        HttpClientError::Details details;
        details.kind = timeoutKind;
        details.path = url.path();
        details.requestHeaderNames = http.rawHeaderList();
        throw HttpClientError(std::move(details));
    }
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (reply->error() == QNetworkReply::NoError && status.isValid() && status.toInt() >= 200 &&
        status.toInt() < 300)
        co_return ApiResponse{status.toInt(), body};
    throw HttpClientError::fromReply(*reply, body);
}
