#include "core/errors/error_mapper.h"

#include "core/errors/http_client_error.h"
#include "core/errors/socket_error.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <algorithm>

namespace {

AppException transportFailure(bool offline) {
    return AppException(offline ? AppErrorKind::noInternet : AppErrorKind::unavailable);
}

bool containsAny(const QString& text, std::initializer_list<const char*> needles) {
    return std::any_of(needles.begin(), needles.end(),
                       [&text](const char* n) { return text.contains(QLatin1String(n)); });
}

bool carriedAuthorization(const QList<QByteArray>& headerNames) {
    return std::any_of(headerNames.begin(), headerNames.end(), [](const QByteArray& name) {
        return name.compare("authorization", Qt::CaseInsensitive) == 0;
    });
}

AppErrorKind classifyResponse(const HttpClientError::Details& d, const QString& text) {
    const std::optional<int> status = d.statusCode;
    const auto is = [&status](int code) { return status && *status == code; };

    if (is(401))
        return carriedAuthorization(d.requestHeaderNames) ? AppErrorKind::sessionExpired
                                                          : AppErrorKind::invalidCredentials;

    if (d.path.contains(QLatin1String("/auth/register"))) {
        if (is(409) || containsAny(text, {"already exists", "already registered"}))
            return AppErrorKind::emailTaken;
        if (is(400) && containsAny(text, {"password", "characters"})) return AppErrorKind::weakPassword;
    }

    static const std::pair<const char*, AppErrorKind> kCodes[] = {
        {"email_not_verified", AppErrorKind::emailNotVerified},
        {"invalid_code", AppErrorKind::codeInvalid},
        {"code_expired", AppErrorKind::codeExpired},
        {"too_many_attempts", AppErrorKind::codeTooManyAttempts},
        {"resend_too_soon", AppErrorKind::resendTooSoon},
        {"email_send_failed", AppErrorKind::emailSendFailed},
        {"email_unavailable", AppErrorKind::emailSendFailed},
    };
    for (const auto& [code, kind] : kCodes) {
        if (text.contains(QLatin1String(code))) return kind;
    }

    if (containsAny(text, {"share_invalid", "share_expired"})) return AppErrorKind::shareInvalid;
    if (text.contains(QLatin1String("share_own_subscription"))) return AppErrorKind::shareOwnSubscription;
    if (text.contains(QLatin1String("device_limit_reached"))) return AppErrorKind::deviceLimitReached;
    if (text.contains(QLatin1String("traffic_limit_reached"))) return AppErrorKind::trafficLimitReached;
    if (is(403) || text.contains(QLatin1String("device_revoked"))) return AppErrorKind::accessDenied;
    if (text.contains(QLatin1String("subscription")) && containsAny(text, {"required", "expired"}))
        return text.contains(QLatin1String("required")) ? AppErrorKind::subscriptionRequired
                                                        : AppErrorKind::subscriptionExpired;
    if (is(402)) return AppErrorKind::subscriptionExpired;
    if (text.contains(QLatin1String("location_unavailable"))) return AppErrorKind::locationUnavailable;

    const bool authPath = containsAny(d.path, {"/auth/login", "/auth/register", "/auth/refresh"});
    if (is(400) && text.contains(QLatin1String("credentials")) && authPath)
        return AppErrorKind::invalidCredentials;
    return AppErrorKind::unavailable;
}

AppException mapHttpClientError(const HttpClientError& error, bool offline) {
    using Kind = HttpClientError::Kind;
    const auto& d = error.details();
    if (d.kind == Kind::connectionError || d.kind == Kind::connectionTimeout || d.socketCause)
        return transportFailure(offline);
    if (d.kind == Kind::sendTimeout || d.kind == Kind::receiveTimeout)
        return AppException(AppErrorKind::unavailable);
    return AppException(classifyResponse(d, ErrorMapper::extractText(d.body)), std::nullopt, d.statusCode);
}

} // namespace

AppException ErrorMapper::map(const std::exception_ptr& error) const noexcept {
    bool offline = false;
    try {
        offline = m_isOffline && m_isOffline();
    } catch (...) {
        // A flag that can't be read counts as online.
    }
    try {
        if (error) std::rethrow_exception(error);
    } catch (const AppException& e) {
        return e;
    } catch (const SocketError&) {
        return transportFailure(offline);
    } catch (const HttpClientError& e) {
        try {
            return mapHttpClientError(e, offline);
        } catch (...) {
            // Only allocation can fail in here; the mapper must still answer.
        }
    } catch (...) {
        // Every other failure, the client's own attempt time limit included.
    }
    return AppException(AppErrorKind::unavailable);
}

QString ErrorMapper::extractText(const QByteArray& body) {
    QJsonParseError parseError{};
    const QJsonDocument doc = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError || !doc.isObject()) return {};
    const QJsonObject object = doc.object();
    QStringList parts;
    if (const auto code = object.value(QLatin1String("code")); code.isString()) parts.append(code.toString());
    const auto inner = object.value(QLatin1String("error"));
    if (inner.isString())
        parts.append(inner.toString());
    else if (const auto innerCode = inner.toObject().value(QLatin1String("code")); innerCode.isString())
        parts.append(innerCode.toString());
    return parts.join(QLatin1Char(' ')).toLower();
}
