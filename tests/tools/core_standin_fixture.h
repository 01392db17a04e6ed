#pragma once

// Starts tools/core-standin as a real process on loopback and talks to it over HTTPS,
// trusting only the certificate it wrote with --cert-out (verification stays on).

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
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

#include "standin_process.h"

#include <memory>

namespace standin_test {

// The outcome of one send(); status, body and headers stay at their defaults when the reply never
// arrived.
struct HttpResult {
    int status = 0; // 0 when no response arrived
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QByteArray body;
    QByteArray contentType;
    QByteArray requestIdEcho;
    bool finished = false; // false when our own wait ran out first
    qint64 elapsedMs = 0;

    // Each accessor parses body afresh; json() gives an empty object for an array or unparsable
    // body, so code() then yields an empty string.
    QJsonObject json() const { return QJsonDocument::fromJson(body).object(); }
    bool isJson() const { return !QJsonDocument::fromJson(body).isNull(); }
    QString code() const { return json().value("code").toString(); }
};

class CoreStandin {
public:
    explicit CoreStandin(QStringList extraArguments = {}, bool quiet = true)
        : m_extra(std::move(extraArguments))
        , m_quiet(quiet) {}

    // StandinProcess::stop asks the child to terminate and kills it if it has not ended within
    // five seconds.
    ~CoreStandin() { stop(); }

    // False when the child does not announce four lines within 20 s, or when it serves HTTPS but
    // no certificate can be read from the file.
    bool start() {
        m_certPath = m_dir.filePath("standin-cert.pem");
        QStringList arguments = m_extra;
        // --cert-out is left out whenever the extra arguments contain --plain; the certificate is
        // then loaded only if the primary URL still turns out to be https.
        if (!arguments.contains("--plain")) arguments << "--cert-out" << m_certPath;
        if (m_quiet) arguments << "--quiet";
        if (!m_process.start(QStringLiteral(HC_BIN_DIR) + "/core-standin", arguments, 4, 20000)) return false;
        const QStringList& lines = m_process.lines();
        primary = QUrl(lines[0].section(' ', 1));
        mirror = QUrl(lines[1].section(' ', 1));
        demoEmail = lines[2].section(' ', 1, 1);
        demoPassword = lines[2].section(' ', 2, 2);
        admin = QUrl(lines[3].section(' ', 1));
        if (primary.scheme() == QLatin1String("https")) {
            m_certificates = certificatesIn(m_certPath);
            if (m_certificates.isEmpty()) return false;
        }
        return true;
    }

    void stop() { m_process.stop(); }

    QProcess& process() { return m_process.process(); }
    const QStringList& lines() const { return m_process.lines(); }
    QString certPath() const { return m_certPath; }

    // Trusts only the stand-in's own certificate.
    QSslConfiguration trustedConfiguration() const { return trusting(m_certificates); }

    // path may carry a query ("/requests?limit=3").
    QUrl url(const QUrl& base, const QString& path) const {
        // Example: base path "/v1" and path "/requests?limit=3" give path "/v1/requests" and query
        // "limit=3"; with no '?', indexOf yields -1 and left(-1) keeps the whole path.
        QUrl result = base;
        const qsizetype question = path.indexOf(QLatin1Char('?'));
        result.setPath(base.path() + path.left(question), QUrl::TolerantMode);
        if (question >= 0) result.setQuery(path.mid(question + 1));
        return result;
    }

    // Blocks until the reply finishes or waitMs pass; a transferTimeoutMs of 0 leaves the
    // request's transfer timeout unchanged.
    HttpResult send(const QByteArray& method, const QUrl& url, const QByteArray& body = {},
                    const QList<QPair<QByteArray, QByteArray>>& headers = {}, int transferTimeoutMs = 0,
                    int waitMs = 15000) {
        QNetworkRequest request(url);
        request.setSslConfiguration(trustedConfiguration());
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        request.setRawHeader("Accept", "application/json");
        for (const auto& [name, value] : headers)
            request.setRawHeader(name, value);
        if (transferTimeoutMs > 0) request.setTransferTimeout(transferTimeoutMs);

        QElapsedTimer clock;
        clock.start();
        // sendCustomRequest takes any verb, so DELETE and POST both go through here with or
        // without a body.
        QNetworkReply* reply = m_nam.sendCustomRequest(request, method, body);
        QEventLoop loop;
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        QObject::connect(&guard, &QTimer::timeout, &loop, &QEventLoop::quit);
        guard.start(waitMs);
        // A reply that has already finished has already sent finished, so entering the loop would
        // only wait for the guard.
        if (!reply->isFinished()) loop.exec();

        HttpResult result;
        result.finished = reply->isFinished();
        // When the guard fired first the reply is aborted, so finished is false and status stays
        // 0.
        if (!result.finished) reply->abort();
        result.elapsedMs = clock.elapsed();
        result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        result.error = reply->error();
        if (reply->isOpen()) result.body = reply->readAll();
        result.contentType = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
        result.requestIdEcho = reply->rawHeader("X-Request-Id");
        // The reply belongs to m_nam; deleteLater frees it the next time an event loop runs.
        reply->deleteLater();
        return result;
    }

    HttpResult call(const QUrl& base, const QByteArray& method, const QString& path,
                    const QJsonObject& body = {}, const QString& token = {}, bool withBody = true) {
        QList<QPair<QByteArray, QByteArray>> headers{
            {"X-Halcyrene-Features", "hysteria-obfs,email-verification"}};
        if (!token.isEmpty()) headers.append({"Authorization", "Bearer " + token.toUtf8()});
        // GET never carries a body; withBody false sends an empty body with other methods, as the
        // revoke and delete requests do.
        const QByteArray payload =
            method == "GET" || !withBody ? QByteArray() : QJsonDocument(body).toJson(QJsonDocument::Compact);
        return send(method, url(base, path), payload, headers);
    }

    // Admin requests go to the admin base URL without the feature header or a token.
    HttpResult adminCall(const QByteArray& method, const QString& path, const QJsonObject& body = {}) {
        const QByteArray payload =
            method == "GET" ? QByteArray() : QJsonDocument(body).toJson(QJsonDocument::Compact);
        return send(method, url(admin, path), payload);
    }

    // Signs in and gives the token pair; empty strings on failure.
    QPair<QString, QString> login(const QString& email, const QString& password, const QUrl& base = {}) {
        // An empty base means the primary base URL.
        const HttpResult result = call(base.isEmpty() ? primary : base, "POST", "/auth/login",
                                       {{"email", email}, {"password", password}});
        return {result.json().value("access_token").toString(),
                result.json().value("refresh_token").toString()};
    }

    QString demoToken() { return login(demoEmail, demoPassword).first; }

    // Registers a device for the signed-in account and gives its id; empty on failure.
    QString registerDevice(const QString& token, const QString& name = "Test PC") {
        return call(primary, "POST", "/me/devices", {{"name", name}, {"platform", "windows"}}, token)
            .json()["id"]
            .toString();
    }

    QJsonObject counters() { return adminCall("GET", "/counters").json(); }

    QUrl primary;
    QUrl mirror;
    QUrl admin;
    QString demoEmail;
    QString demoPassword;

private:
    QStringList m_extra;
    bool m_quiet;
    // Holds the certificate file; declared before m_process, so the process is stopped before the
    // folder is removed.
    QTemporaryDir m_dir;
    QString m_certPath;
    StandinProcess m_process;
    QList<QSslCertificate> m_certificates;
    QNetworkAccessManager m_nam;
};

} // namespace standin_test
