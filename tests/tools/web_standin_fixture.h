/*
 * Runs the standin web host as a child process for tests and reads back what it serves. WebStandin
 * starts the binary through StandinProcess and parses the five lines it prints into the HTTPS,
 * plain and admin URLs, the certificate path and the names. It also loads that certificate, and
 * every later request uses it as its only trust anchor. Requests go either through
 * QNetworkAccessManager (begin/finish, send, get, adminCall) into a WebResult, or through raw(),
 * which writes hand-built HTTP/1.1 over a QSslSocket while RawParser fills a RawResponse piece by
 * piece. start() must succeed before any request, since every URL and the trusted certificates
 * come from it.
 */
#pragma once

// Starts tools/web-standin as a real process and talks to it over HTTPS, trusting only the
// certificate it wrote (verification stays on), through QNetworkAccessManager or through a
// raw TLS socket that shows the framing exactly as it came.

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

#include "standin_process.h"

#include <functional>

namespace standin_test {

using Headers = QList<QPair<QByteArray, QByteArray>>;

// Runs the event loop until done() holds or waitMs passed; gives done()'s last value.
inline bool waitUntil(const std::function<bool()>& done, int waitMs) {
    // done() is tested before the clock, so a condition already true returns true even with waitMs
    // 0. The deadline is only checked between 10 ms event-loop slices, so it can overrun by about
    // one slice. Those nested loops are what let socket and reply signals be delivered while the
    // caller blocks.
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() >= waitMs) return false;
        QEventLoop loop;
        QTimer::singleShot(10, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

// Filled by finish() from a QNetworkReply, whether or not the reply completed.
struct WebResult {
    int status = 0; // 0 when no response arrived
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QByteArray body;
    Headers headers;
    bool finished = false; // false when our own wait ran out first
    qint64 elapsedMs = 0;
    // Last byte count reported by uploadProgress for the request, copied from the WebStandin at
    // finish time.
    qint64 uploaded = 0;

    // Takes the first header whose name matches case-insensitively. It returns an empty array both
    // when the header is absent and when it is present but empty.
    QByteArray header(const QByteArray& name) const {
        for (const auto& [key, value] : headers) {
            if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
        }
        return {};
    }
    // A body that isn't a JSON object gives an empty object, so a missing key reads as undefined
    // instead of failing here.
    QJsonObject json() const { return QJsonDocument::fromJson(body).object(); }
};

// One response read off a raw socket: the head as sent, the body with any chunk framing
// taken off (compression stays), and whether the framing or a close ended it.
struct RawResponse {
    // Stays false when the handshake did not finish within 10 s. In that case only tlsError is set
    // and the other fields keep their defaults.
    bool encrypted = false;
    QString tlsError;
    // Set once the blank line ending the head was buffered; status and headers mean nothing before
    // that.
    bool headComplete = false;
    int status = 0;
    Headers headers;
    QByteArray body;
    // True when the framing ended: Content-Length reached, the zero-size chunk read, or a close
    // when no length was given.
    bool complete = false;
    // Sticky: once any feed reports the socket not connected, this stays true.
    bool closed = false;
    qint64 elapsedMs = 0;

    bool hasHeader(const QByteArray& name) const {
        for (const auto& [key, value] : headers) {
            if (key.compare(name, Qt::CaseInsensitive) == 0) return true;
        }
        return false;
    }
    QByteArray header(const QByteArray& name) const {
        for (const auto& [key, value] : headers) {
            if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
        }
        return {};
    }
};

// Incremental parser that can be fed arbitrary slices. It keeps unconsumed bytes in m_buffer and
// writes straight into the referenced RawResponse, which must outlive it. headRequest forces an
// empty body.
class RawParser {
public:
    explicit RawParser(RawResponse& response, bool headRequest = false)
        : m_r(response)
        , m_headRequest(headRequest) {}

    void feed(const QByteArray& data, bool closed) {
        m_buffer += data;
        m_r.closed = m_r.closed || closed;
        if (!m_r.headComplete) {
            // The head is parsed only when the whole CRLFCRLF has arrived; a partial head simply
            // waits for the next feed.
            const qsizetype end = m_buffer.indexOf("\r\n\r\n");
            if (end < 0) return;
            // Splitting on '\n' and trimming each line drops the '\r'. For a status line "HTTP/1.1
            // 200 OK", field 1 of a split on spaces is "200", giving 200; a malformed line gives
            // 0.
            const QList<QByteArray> lines = m_buffer.left(end).split('\n');
            m_buffer.remove(0, end + 4);
            m_r.status = lines.value(0).split(' ').value(1).toInt();
            for (qsizetype i = 1; i < lines.size(); ++i) {
                const QByteArray line = lines[i].trimmed();
                const qsizetype colon = line.indexOf(':');
                // Lines with no colon, or a colon in first place, are skipped. Repeated headers
                // are all kept in order, and header() returns the first.
                if (colon > 0) m_r.headers.append({line.left(colon), line.mid(colon + 1).trimmed()});
            }
            m_r.headComplete = true;
            // Only the single value chunked, in any letter case, selects chunk parsing.
            m_chunked = m_r.header("Transfer-Encoding").toLower() == "chunked";
            m_length = m_r.hasHeader("Content-Length") ? m_r.header("Content-Length").toLongLong() : -1;
            // HEAD, 204 and 304 have no body, so a length of 0 makes them complete right after the
            // head, whatever Content-Length says.
            if (m_headRequest || m_r.status == 204 || m_r.status == 304) m_length = 0;
        }
        // Bytes arriving after completion stay in the buffer and are never read.
        if (m_r.complete) return;
        if (m_chunked) {
            readChunks();
        } else if (m_length >= 0) {
            // Takes at most what is still owed. Example: Content-Length 10, 4 bytes already in the
            // body, 20 buffered: left(6) adds 6 and the response is complete.
            const QByteArray part = m_buffer.left(m_length - m_r.body.size());
            m_r.body += part;
            m_buffer.remove(0, part.size());
            m_r.complete = m_r.body.size() == m_length;
        } else {
            m_r.body += m_buffer;
            m_buffer.clear();
            // With neither length nor chunking, the body ends only with the connection.
            m_r.complete = m_r.closed;
        }
    }

private:
    // State machine that resumes across feeds. m_chunkLeft counts data bytes still owed in the
    // current chunk, and m_crlfDue marks the CRLF after a chunk's data as not yet skipped. It
    // returns whenever the buffer runs short.
    void readChunks() {
        while (true) {
            if (m_crlfDue) {
                if (m_buffer.size() < 2) return;
                m_buffer.remove(0, 2);
                m_crlfDue = false;
            }
            if (m_chunkLeft == 0) {
                const qsizetype end = m_buffer.indexOf("\r\n");
                if (end < 0) return;
                // Chunk extensions after ';' are dropped and the size is hex, so "1a;name=v" gives
                // 26.
                const qint64 size = m_buffer.left(end).split(';').first().toLongLong(nullptr, 16);
                if (size == 0) {
                    if (m_buffer.mid(end + 2, 2) != "\r\n") return; // the end of the trailer is not in yet
                    // Removes the size line, its CRLF and the closing empty line: for "0\r\n\r\n",
                    // end is 1 and 5 bytes go.
                    m_buffer.remove(0, end + 4);
                    m_r.complete = true;
                    return;
                }
                m_buffer.remove(0, end + 2);
                m_chunkLeft = size;
            }
            const QByteArray part = m_buffer.left(m_chunkLeft);
            m_r.body += part;
            m_buffer.remove(0, part.size());
            m_chunkLeft -= part.size();
            // Part of the chunk is still in flight; m_chunkLeft carries the remainder to the next
            // feed.
            if (m_chunkLeft > 0) return;
            m_crlfDue = true;
        }
    }

    RawResponse& m_r;
    bool m_headRequest;
    QByteArray m_buffer;
    bool m_chunked = false;
    qint64 m_length = -1;
    qint64 m_chunkLeft = 0;
    bool m_crlfDue = false;
};

// Owns the child process, the temporary directory holding the certificate, and the network access
// manager. The destructor stops the process. The public URL fields are meaningful only after
// start() returned true.
class WebStandin {
public:
    explicit WebStandin(QStringList extraArguments = {}, bool quiet = true)
        : m_extra(std::move(extraArguments))
        , m_quiet(quiet) {}

    ~WebStandin() { stop(); }

    // start() asks for this many printed lines and then reads each by position, keeping the text
    // after its first space.
    static constexpr int kStartLines = 5;

    bool start() {
        QStringList arguments = m_extra;
        // A --cert-out given by the caller wins. Otherwise the certificate goes into the temporary
        // directory, which is removed with this object.
        if (!arguments.contains("--cert-out"))
            arguments << "--cert-out" << m_dir.filePath("web-standin-cert.pem");
        if (m_quiet) arguments << "--quiet";
        if (!m_process.start(QStringLiteral(HC_BIN_DIR) + "/web-standin", arguments, kStartLines, 30000))
            return false;
        const QStringList& lines = m_process.lines();
        https = QUrl(lines[0].section(' ', 1));
        http = QUrl(lines[1].section(' ', 1));
        admin = QUrl(lines[2].section(' ', 1));
        certPath = lines[3].section(' ', 1);
        // The rest of the fifth line is split on spaces, so several names can be listed on it.
        names = lines[4].section(' ', 1).split(' ');
        m_certificates = certificatesIn(certPath);
        // Fails when no certificate could be read from the file, since requests would then have
        // nothing to trust.
        return !m_certificates.isEmpty();
    }

    void stop() { m_process.stop(); }

    QProcess& process() { return m_process.process(); }
    const QStringList& lines() const { return m_process.lines(); }

    // Trusts only the host's own certificate.
    QSslConfiguration trustedConfiguration() const { return trusting(m_certificates); }

    // pathAndQuery: "/__down?bytes=5".
    QUrl url(const QString& pathAndQuery, bool plain = false) const {
        // An absolute path replaces both the base path and the query: the HTTPS base plus
        // "/__down?bytes=7" keeps the scheme, host and port and takes that path and query.
        return (plain ? http : https).resolved(QUrl(pathAndQuery));
    }

    QNetworkReply* begin(const QByteArray& method, const QUrl& url, const QByteArray& body = {},
                         const Headers& headers = {},
                         QNetworkRequest::RedirectPolicy policy = QNetworkRequest::ManualRedirectPolicy,
                         int maxRedirects = 3) {
        // Manual redirects are the default, so a 3xx comes back to the test as-is instead of being
        // followed.
        QNetworkRequest request(url);
        request.setSslConfiguration(trustedConfiguration());
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, policy);
        request.setMaximumRedirectsAllowed(maxRedirects);
        for (const auto& [name, value] : headers)
            request.setRawHeader(name, value);
        // A body without a Content-Type from the caller gets application/octet-stream; a caller's
        // own header is left alone.
        if (!body.isEmpty() && !request.hasRawHeader("Content-Type"))
            request.setHeader(QNetworkRequest::ContentTypeHeader, "application/octet-stream");
        // m_uploaded is one value shared by every request of this object and is reset at each
        // begin.
        m_uploaded = 0;
        QNetworkReply* reply = m_nam.sendCustomRequest(request, method, body);
        // The lambda's context is the reply, so the connection goes away when the reply is
        // deleted.
        QObject::connect(reply, &QNetworkReply::uploadProgress, reply,
                         [this](qint64 sent, qint64) { m_uploaded = sent; });
        return reply;
    }

    qint64 uploaded() const { return m_uploaded; }

    // Waits for the reply (aborting it after waitMs) and deletes it.
    WebResult finish(QNetworkReply* reply, const QElapsedTimer& clock, int waitMs = 15000) {
        // waitUntil's result is not used; isFinished() is read again below.
        waitUntil([reply] { return reply->isFinished(); }, waitMs);
        WebResult result;
        result.finished = reply->isFinished();
        // After a timeout the reply is aborted, and finished=false tells the caller it was this
        // wait, not the server, that gave up.
        if (!result.finished) reply->abort();
        result.elapsedMs = clock.elapsed();
        // With no HTTP status attribute (no response, or an abort), toInt gives 0.
        result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        result.error = reply->error();
        if (reply->isOpen()) result.body = reply->readAll();
        result.headers = reply->rawHeaderPairs();
        result.uploaded = m_uploaded;
        // The reply is freed on a later event-loop pass; the caller must not touch the pointer
        // after finish.
        reply->deleteLater();
        return result;
    }

    WebResult send(const QByteArray& method, const QUrl& url, const QByteArray& body = {},
                   const Headers& headers = {},
                   QNetworkRequest::RedirectPolicy policy = QNetworkRequest::ManualRedirectPolicy,
                   int maxRedirects = 3, int waitMs = 15000) {
        QElapsedTimer clock;
        clock.start();
        // The clock starts before begin, so elapsedMs covers the whole exchange.
        return finish(begin(method, url, body, headers, policy, maxRedirects), clock, waitMs);
    }

    WebResult get(const QString& pathAndQuery, const Headers& headers = {}) {
        return send("GET", url(pathAndQuery), {}, headers);
    }

    WebResult adminCall(const QByteArray& method, const QString& path, const QJsonObject& body = {}) {
        // GET sends no body. Other methods always send compact JSON, which is "{}" when no body
        // was given.
        const QByteArray payload =
            method == "GET" ? QByteArray() : QJsonDocument(body).toJson(QJsonDocument::Compact);
        QUrl target = admin;
        const qsizetype question = path.indexOf(QLatin1Char('?'));
        // left(-1) returns the whole string, so a path without '?' is used whole.
        // "/requests?limit=5" gives the path admin.path()+"/requests" and the query "limit=5".
        target.setPath(admin.path() + path.left(question));
        if (question >= 0) target.setQuery(path.mid(question + 1));
        return send(method, target, payload, {{"Content-Type", "application/json"}});
    }

    QJsonArray requests() { return adminCall("GET", "/requests").json()["requests"].toArray(); }
    QJsonObject lastRequest() { return requests().last().toObject(); }

    // One request over a new TLS connection that checks the certificate for verifyName;
    // reads until the response ends, stopAfterBody body bytes arrived, or waitMs passed.
    RawResponse raw(const QByteArray& method, const QString& pathAndQuery, const Headers& headers = {},
                    int waitMs = 10000, qint64 stopAfterBody = -1, const QByteArray& body = {},
                    const QString& verifyName = QStringLiteral("speed.test")) {
        // Connects to the HTTPS host and port, but checks the certificate against verifyName and
        // puts that name in Host.
        RawResponse response;
        QElapsedTimer clock;
        clock.start();
        QSslSocket socket;
        socket.setSslConfiguration(trustedConfiguration());
        socket.connectToHostEncrypted(https.host(), quint16(https.port()), verifyName);
        // This handshake wait is separate from waitMs. On failure elapsedMs stays 0.
        if (!socket.waitForEncrypted(10000)) {
            response.tlsError = socket.errorString();
            return response;
        }
        response.encrypted = true;
        // For GET "/__down?bytes=10" this starts "GET /__down?bytes=10 HTTP/1.1\r\nHost:
        // speed.test:<port>\r\n".
        QByteArray request = method + ' ' + pathAndQuery.toUtf8() +
                             " HTTP/1.1\r\nHost: " + verifyName.toUtf8() + ':' +
                             QByteArray::number(https.port()) + "\r\n";
        for (const auto& [name, value] : headers)
            request += name + ": " + value + "\r\n";
        // The body is written exactly as given, so a caller that passes Transfer-Encoding also
        // supplies the chunk framing.
        if (!body.isEmpty() && !request.contains("Transfer-Encoding"))
            request += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
        request += "\r\n" + body;
        socket.write(request);
        RawParser parser(response, method == "HEAD");
        waitUntil(
            [&] {
                // State is sampled before reading, so the last bytes that came before a close are
                // still fed, with closed set.
                const bool closed = socket.state() != QAbstractSocket::ConnectedState;
                parser.feed(socket.readAll(), closed);
                // stopAfterBody -1 turns off the byte stop. A timeout just returns what was
                // parsed, with complete false.
                return response.complete || closed ||
                       (stopAfterBody >= 0 && response.body.size() >= stopAfterBody);
            },
            waitMs);
        response.elapsedMs = clock.elapsed();
        return response;
    }

    QUrl https;
    QUrl http;
    QUrl admin;
    QString certPath;
    QStringList names;

private:
    QStringList m_extra;
    bool m_quiet;
    QTemporaryDir m_dir;
    StandinProcess m_process;
    QList<QSslCertificate> m_certificates;
    QNetworkAccessManager m_nam;
    qint64 m_uploaded = 0;
};

} // namespace standin_test
