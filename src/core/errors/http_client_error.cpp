#include "core/errors/http_client_error.h"

#include <QNetworkRequest>

namespace {
// What a log line says of it: the kind, and the status when there was an answer.
std::string describe(const HttpClientError::Details& d) {
    static const char* names[] = {"connection error", "connection timeout", "send timeout", "receive timeout",
                                  "bad certificate",  "bad response",       "cancelled",    "unknown"};
    std::string text = names[static_cast<int>(d.kind)];
    if (d.statusCode) text += " (HTTP " + std::to_string(*d.statusCode) + ")";
    return text;
}
} // namespace

HttpClientError::HttpClientError(Details details)
    : std::runtime_error(describe(details))
    , m_details(std::move(details)) {}

HttpClientError::Kind HttpClientError::kindOf(QNetworkReply::NetworkError error) {
    using E = QNetworkReply::NetworkError;
    switch (error) {
    case E::ConnectionRefusedError:
    case E::RemoteHostClosedError:
    case E::HostNotFoundError:
    case E::TemporaryNetworkFailureError:
    case E::NetworkSessionFailedError:
    case E::UnknownNetworkError:
    case E::ProxyConnectionRefusedError:
    case E::ProxyConnectionClosedError:
    case E::ProxyNotFoundError:
        return Kind::connectionError;
    case E::TimeoutError:
    case E::ProxyTimeoutError:
        return Kind::receiveTimeout;
    case E::SslHandshakeFailedError:
        return Kind::badCertificate;
    case E::OperationCanceledError:
        return Kind::cancelled;
    default:
        return error >= E::ContentAccessDenied ? Kind::badResponse : Kind::unknown;
    }
}

HttpClientError HttpClientError::fromReply(const QNetworkReply& reply, QByteArray body) {
    Details d;
    const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid()) {
        d.kind = Kind::badResponse;
        d.statusCode = status.toInt();
        d.body = std::move(body);
    } else {
        d.kind = kindOf(reply.error());
        d.socketCause = d.kind == Kind::connectionError;
    }
    d.path = reply.request().url().path();
    d.requestHeaderNames = reply.request().rawHeaderList();
    return HttpClientError(std::move(d));
}
