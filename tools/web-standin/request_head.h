#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrlQuery>

#include <optional>

namespace webstandin {

// The request line and header fields of one HTTP/1.x request.
struct RequestHead {
    QByteArray method;
    QString path; // percent-decoded, without query
    QUrlQuery query;
    int minorVersion = 1;
    QList<QPair<QByteArray, QByteArray>> headers;
    qint64 contentLength = -1; // -1: none given
    bool chunked = false;

    // The head up to and including the blank line; nullopt with *error set when malformed.
    static std::optional<RequestHead> parse(const QByteArray& head, QString* error);

    QByteArray header(const QByteArray& name) const; // the first one; empty when absent
    bool keepAlive() const;
    bool expectsContinue() const;
    bool hasBody() const { return chunked || contentLength > 0; }
    // Accept-Encoding names gzip (or "*") with a quality above zero.
    bool acceptsGzip() const;
};

} // namespace webstandin
