/*
 * Parses the raw head of one HTTP/1.x request into a RequestHead and answers the questions a
 * connection asks of it. parse splits the head into lines, reads the method, target and version
 * from the request line, and collects header fields in order. It then decides the body framing
 * from Transfer-Encoding before Content-Length. The accessors all go through header(), which
 * returns the first field whose name matches case-insensitively.
 */
#include "request_head.h"

#include <QUrl>

namespace webstandin {

namespace {
bool isTokenChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           QByteArrayView("!#$%&'*+.^_`|~-").contains(c);
}

bool isToken(QByteArrayView text) {
    if (text.isEmpty()) return false;
    for (char c : text) {
        if (!isTokenChar(c)) return false;
    }
    return true;
}

// The quality of one Accept-Encoding element ("gzip;q=0.5"); 1 when none is given.
double quality(const QByteArray& element) {
    const QList<QByteArray> parts = element.split(';');
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QByteArray parameter = parts[i].trimmed();
        if (parameter.startsWith("q=") || parameter.startsWith("Q=")) {
            bool ok = false;
            const double value = parameter.mid(2).toDouble(&ok);
            // A q parameter that does not parse, such as "q=high", counts as 0 and so disables
            // that coding.
            return ok ? value : 0.0;
        }
    }
    return 1.0;
}
} // namespace

std::optional<RequestHead> RequestHead::parse(const QByteArray& head, QString* error) {
    // Splitting on LF and dropping a trailing CR accepts both CRLF and bare LF line ends.
    QList<QByteArray> lines = head.split('\n');
    for (QByteArray& line : lines) {
        if (line.endsWith('\r')) line.chop(1);
    }
    // Needs exactly three parts separated by single spaces; a doubled space adds an empty part and
    // is refused.
    const QList<QByteArray> requestLine = lines.value(0).split(' ');
    if (requestLine.size() != 3 || !isToken(requestLine[0])) {
        *error = "malformed request line";
        return std::nullopt;
    }
    RequestHead result;
    result.method = requestLine[0];
    const QByteArray& version = requestLine[2];
    if (version == "HTTP/1.1") {
        result.minorVersion = 1;
    } else if (version == "HTTP/1.0") {
        result.minorVersion = 0;
    } else {
        *error = "unsupported HTTP version";
        return std::nullopt;
    }

    // Origin form ("/path?query"), or absolute form as a proxy would send it.
    const QUrl target = QUrl::fromEncoded(requestLine[1], QUrl::TolerantMode);
    if (!target.isValid() || !target.path().startsWith(QLatin1Char('/'))) {
        *error = "malformed request target";
        return std::nullopt;
    }
    result.path = target.path(QUrl::FullyDecoded);
    result.query = QUrlQuery(target.query(QUrl::FullyEncoded));

    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray& line = lines[i];
        if (line.isEmpty()) continue;
        const qsizetype colon = line.indexOf(':');
        // A missing colon or one at the very start leaves no field name, so both are refused,
        // along with names containing non-token characters; the value is trimmed and the name kept
        // as sent.
        if (colon <= 0 || !isToken(QByteArrayView(line).first(colon))) {
            *error = "malformed header field";
            return std::nullopt;
        }
        result.headers.append({line.left(colon), line.mid(colon + 1).trimmed()});
    }

    const QByteArray transferEncoding = result.header("Transfer-Encoding").toLower();
    if (!transferEncoding.isEmpty()) {
        // Only a lone chunked coding is accepted, so "gzip, chunked" is refused; Content-Length is
        // not read at all when Transfer-Encoding is present.
        if (transferEncoding.trimmed() != "chunked") {
            *error = "unsupported transfer coding";
            return std::nullopt;
        }
        result.chunked = true;
    } else if (const QByteArray length = result.header("Content-Length"); !length.isEmpty()) {
        bool ok = false;
        result.contentLength = length.toLongLong(&ok);
        // Non-numeric or negative lengths are refused; without the header, contentLength stays -1.
        if (!ok || result.contentLength < 0) {
            *error = "malformed Content-Length";
            return std::nullopt;
        }
    }
    return result;
}

QByteArray RequestHead::header(const QByteArray& name) const {
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
    }
    return {};
}

// HTTP/1.0 keeps the connection only when keep-alive is asked for; HTTP/1.1 keeps it unless close
// is named.
bool RequestHead::keepAlive() const {
    const QByteArray connection = header("Connection").toLower();
    if (minorVersion == 0) return connection.contains("keep-alive");
    return !connection.contains("close");
}

bool RequestHead::expectsContinue() const {
    return header("Expect").toLower().contains("100-continue");
}

// An explicit gzip or x-gzip element decides alone, so "gzip;q=0, *" refuses gzip. Otherwise a "*"
// with positive quality allows it, and an absent header allows nothing.
bool RequestHead::acceptsGzip() const {
    std::optional<double> gzip;
    std::optional<double> any;
    for (const QByteArray& element : header("Accept-Encoding").split(',')) {
        const QByteArray coding = element.split(';').first().trimmed().toLower();
        if (coding == "gzip" || coding == "x-gzip")
            gzip = quality(element);
        else if (coding == "*")
            any = quality(element);
    }
    if (gzip) return *gzip > 0;
    return any && *any > 0;
}

} // namespace webstandin
