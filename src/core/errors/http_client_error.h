#pragma once

#include <QByteArray>
#include <QList>
#include <QNetworkReply>
#include <QString>

#include <optional>
#include <stdexcept>

// A failed HTTP request as the HTTP client reports it: how it failed, and the
// response when one came. Carries header names only, never their values.
class HttpClientError : public std::runtime_error {
public:
    enum class Kind {
        connectionError,   // no connection could be made or it broke
        connectionTimeout, // connecting took too long
        sendTimeout,
        receiveTimeout,
        badCertificate,
        badResponse, // a response with an error status
        cancelled,
        unknown,
    };

    struct Details {
        Kind kind = Kind::unknown;
        // The failure came from the operating system's socket layer.
        bool socketCause = false;
        std::optional<int> statusCode;
        QByteArray body;
        // The request's path, e.g. "/core/v1/auth/login".
        QString path;
        QList<QByteArray> requestHeaderNames;
    };

    explicit HttpClientError(Details details);

    // Classifies a finished reply; time-outs the client enforces itself are set by the client.
    static HttpClientError fromReply(const QNetworkReply& reply, QByteArray body);
    static Kind kindOf(QNetworkReply::NetworkError error);

    const Details& details() const noexcept { return m_details; }

private:
    Details m_details;
};
