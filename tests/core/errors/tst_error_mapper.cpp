#include "core/errors/error_mapper.h"
#include "core/errors/http_client_error.h"
#include "core/errors/socket_error.h"
#include "core/network/connectivity_provider.h"

#include <QNetworkAccessManager>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <optional>

using E = AppErrorKind;
using HK = HttpClientError::Kind;

namespace {

// The offline flag as the HTTP client hands it to the mapper.
bool offlineNow = false;
const ErrorMapper mapper([] { return offlineNow; });

AppException mapHttp(HK kind, std::optional<int> status, const QByteArray& body, const QString& path,
                     QList<QByteArray> headers = {}, bool socketCause = false) {
    HttpClientError::Details d;
    d.kind = kind;
    d.socketCause = socketCause;
    d.statusCode = status;
    d.body = body;
    d.path = path;
    d.requestHeaderNames = std::move(headers);
    return mapper.map(std::make_exception_ptr(HttpClientError(std::move(d))));
}

const QList<QByteArray> kBearer{"Accept", "Authorization"};

} // namespace

class TestErrorMapper : public QObject {
    Q_OBJECT
private slots:
    void init() { offlineNow = false; }

    void withoutAFlagTheComputerCountsAsOnline() {
        HttpClientError::Details d;
        d.kind = HK::connectionError;
        QCOMPARE(ErrorMapper().map(std::make_exception_ptr(HttpClientError(std::move(d)))).kind(),
                 E::unavailable);
    }

    void appExceptionPassesUnchanged() {
        const AppException original(E::emailNotVerified, QStringLiteral("sent"), 200);
        const AppException mapped = mapper.map(std::make_exception_ptr(original));
        QCOMPARE(mapped.kind(), E::emailNotVerified);
        QCOMPARE(mapped.message(), std::optional<QString>(QStringLiteral("sent")));
        QCOMPARE(mapped.statusCode(), std::optional<int>(200));
    }

    void textualForm() {
        const AppException e(E::sessionExpired, QStringLiteral("secret detail"), 401);
        QCOMPARE(e.toString(), QStringLiteral("AppException(AppErrorKind.sessionExpired)"));
        QCOMPARE(QString::fromUtf8(e.what()), e.toString());
        QCOMPARE(toString(E::codeTooManyAttempts), QStringLiteral("AppErrorKind.codeTooManyAttempts"));
    }

    // Failures without a response: the kind depends on connectivity, and no status is carried.
    void transport_data() {
        QTest::addColumn<std::exception_ptr>("error");
        QTest::addColumn<bool>("offline");
        QTest::addColumn<AppErrorKind>("kind");

        const auto refused = std::make_exception_ptr(SocketError(QAbstractSocket::ConnectionRefusedError));
        const auto http = [](HK kind, bool socketCause = false) {
            HttpClientError::Details d;
            d.kind = kind;
            d.socketCause = socketCause;
            return std::make_exception_ptr(HttpClientError(std::move(d)));
        };
        QTest::newRow("socket error, offline") << refused << true << E::noInternet;
        QTest::newRow("socket error, online") << refused << false << E::unavailable;
        QTest::newRow("other error, offline")
            << std::make_exception_ptr(std::runtime_error("attempt limit")) << true << E::unavailable;
        QTest::newRow("non-standard throw") << std::make_exception_ptr(42) << true << E::unavailable;
        QTest::newRow("no error at all") << std::exception_ptr() << false << E::unavailable;
        QTest::newRow("connection error, offline") << http(HK::connectionError) << true << E::noInternet;
        QTest::newRow("connection error, online") << http(HK::connectionError) << false << E::unavailable;
        QTest::newRow("connect time-out, offline") << http(HK::connectionTimeout) << true << E::noInternet;
        QTest::newRow("socket cause, offline") << http(HK::unknown, true) << true << E::noInternet;
        QTest::newRow("send time-out, offline") << http(HK::sendTimeout) << true << E::unavailable;
        QTest::newRow("receive time-out, offline") << http(HK::receiveTimeout) << true << E::unavailable;
        QTest::newRow("cancelled, offline") << http(HK::cancelled) << true << E::unavailable;
    }
    void transport() {
        QFETCH(std::exception_ptr, error);
        QFETCH(bool, offline);
        QFETCH(AppErrorKind, kind);
        offlineNow = offline;
        const AppException mapped = mapper.map(error);
        QCOMPARE(mapped.kind(), kind);
        QCOMPARE(mapped.statusCode(), std::nullopt);
    }

    void responses_data() {
        QTest::addColumn<int>("status"); // 0: no response status
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("bearer");
        QTest::addColumn<AppErrorKind>("kind");

        const QString me = QStringLiteral("/core/v1/me");
        const QString login = QStringLiteral("/core/v1/auth/login");
        const QString reg = QStringLiteral("/core/v1/auth/register");
        const QString refresh = QStringLiteral("/v1/auth/refresh");
        const QString verify = QStringLiteral("/core/v1/auth/verify-email");
        const auto code = [](const char* c) { return QByteArray("{\"code\":\"") + c + "\"}"; };

        // Rule 5: every 401 is about credentials or the session, whatever the body.
        QTest::newRow("401 with bearer") << 401 << QByteArray() << me << true << E::sessionExpired;
        QTest::newRow("401 without bearer") << 401 << QByteArray() << login << false << E::invalidCredentials;
        QTest::newRow("401 body ignored")
            << 401 << code("device_limit_reached") << me << true << E::sessionExpired;
        // Rule 6, registration only.
        QTest::newRow("409 register") << 409 << code("invalid_code") << reg << false << E::emailTaken;
        QTest::newRow("409 elsewhere") << 409 << QByteArray() << me << true << E::unavailable;
        QTest::newRow("register already exists")
            << 422 << QByteArray("{\"error\":\"User Already Exists\"}") << reg << false << E::emailTaken;
        QTest::newRow("register already registered")
            << 400 << QByteArray("{\"error\":\"email already registered\"}") << reg << false << E::emailTaken;
        QTest::newRow("register weak password")
            << 400 << code("password_too_short") << reg << false << E::weakPassword;
        QTest::newRow("register too few characters")
            << 400 << QByteArray("{\"error\":\"at least 10 characters\"}") << reg << false << E::weakPassword;
        QTest::newRow("password word needs 400")
            << 422 << code("password_too_short") << reg << false << E::unavailable;
        QTest::newRow("password elsewhere")
            << 400 << code("password_too_short") << me << true << E::unavailable;
        // Rule 7, in its order.
        QTest::newRow("email_not_verified")
            << 403 << code("email_not_verified") << login << false << E::emailNotVerified;
        QTest::newRow("invalid_code") << 400 << code("invalid_code") << verify << false << E::codeInvalid;
        QTest::newRow("upper-case nested code")
            << 400 << QByteArray("{\"error\":{\"code\":\"CODE_EXPIRED\"}}") << verify << false
            << E::codeExpired;
        QTest::newRow("too_many_attempts")
            << 429 << code("too_many_attempts") << verify << false << E::codeTooManyAttempts;
        QTest::newRow("resend_too_soon")
            << 429 << code("resend_too_soon") << verify << false << E::resendTooSoon;
        QTest::newRow("email_send_failed")
            << 502 << code("email_send_failed") << reg << false << E::emailSendFailed;
        QTest::newRow("email_unavailable")
            << 503 << code("email_unavailable") << reg << false << E::emailSendFailed;
        QTest::newRow("verification beats code")
            << 400 << QByteArray("{\"code\":\"invalid_code\",\"error\":\"email_not_verified\"}") << login
            << false << E::emailNotVerified;
        // Rules 8 to 15.
        QTest::newRow("share_invalid") << 400 << code("share_invalid") << me << true << E::shareInvalid;
        QTest::newRow("share_expired") << 410 << code("share_expired") << me << true << E::shareInvalid;
        QTest::newRow("share_own_subscription")
            << 409 << code("share_own_subscription") << me << true << E::shareOwnSubscription;
        QTest::newRow("403 device_limit_reached")
            << 403 << code("device_limit_reached") << me << true << E::deviceLimitReached;
        QTest::newRow("traffic_limit_reached")
            << 403 << code("traffic_limit_reached") << me << true << E::trafficLimitReached;
        QTest::newRow("403 empty") << 403 << QByteArray() << me << true << E::accessDenied;
        QTest::newRow("device_revoked") << 400 << code("device_revoked") << me << true << E::accessDenied;
        QTest::newRow("subscription_required")
            << 400 << code("subscription_required") << me << true << E::subscriptionRequired;
        QTest::newRow("subscription_expired")
            << 400 << code("subscription_expired") << me << true << E::subscriptionExpired;
        QTest::newRow("required wins over expired")
            << 400 << QByteArray("{\"code\":\"subscription_expired\",\"error\":\"renewal required\"}") << me
            << true << E::subscriptionRequired;
        QTest::newRow("required without subscription")
            << 400 << code("required") << me << true << E::unavailable;
        QTest::newRow("402") << 402 << QByteArray() << me << true << E::subscriptionExpired;
        QTest::newRow("404 location_unavailable")
            << 404 << code("location_unavailable") << me << true << E::locationUnavailable;
        // Rule 16.
        QTest::newRow("400 credentials on login")
            << 400 << code("invalid_credentials") << login << false << E::invalidCredentials;
        QTest::newRow("400 credentials on refresh")
            << 400 << code("bad_credentials") << refresh << false << E::invalidCredentials;
        QTest::newRow("400 credentials elsewhere")
            << 400 << code("invalid_credentials") << me << true << E::unavailable;
        QTest::newRow("422 credentials on login")
            << 422 << code("invalid_credentials") << login << false << E::unavailable;
        QTest::newRow("500 HTML") << 500 << QByteArray("<html><body>device_revoked</body></html>") << me
                                  << true << E::unavailable;
        QTest::newRow("message member never read")
            << 400 << QByteArray("{\"message\":\"device_limit_reached\",\"detail\":\"share_invalid\"}") << me
            << true << E::unavailable;
        QTest::newRow("no status, no body") << 0 << QByteArray() << me << true << E::unavailable;
    }
    void responses() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, path);
        QFETCH(bool, bearer);
        QFETCH(AppErrorKind, kind);
        // Connectivity plays no part once a response came.
        offlineNow = true;
        const std::optional<int> s = status ? std::optional<int>(status) : std::nullopt;
        const AppException mapped = mapHttp(status ? HK::badResponse : HK::badCertificate, s, body, path,
                                            bearer ? kBearer : QList<QByteArray>{"Accept"});
        QCOMPARE(mapped.kind(), kind);
        QCOMPARE(mapped.statusCode(), s);
        QCOMPARE(mapped.message(), std::nullopt);
    }

    void authorizationHeaderSpelling() {
        QCOMPARE(mapHttp(HK::badResponse, 401, {}, "/me", {"authorization"}).kind(), E::sessionExpired);
        QCOMPARE(mapHttp(HK::badResponse, 401, {}, "/me", {"X-Authorization-Hint"}).kind(),
                 E::invalidCredentials);
    }

    void extractText_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << QByteArray() << QString();
        QTest::newRow("not JSON") << QByteArray("Bad Gateway") << QString();
        QTest::newRow("array") << QByteArray("[\"code\"]") << QString();
        QTest::newRow("string") << QByteArray("\"device_revoked\"") << QString();
        QTest::newRow("code and error")
            << QByteArray("{\"error\":\"Second\",\"code\":\"FIRST\",\"message\":\"x\"}")
            << QStringLiteral("first second");
        QTest::newRow("nested code") << QByteArray(
                                            "{\"code\":\"a\",\"error\":{\"code\":\"B\",\"message\":\"m\"}}")
                                     << QStringLiteral("a b");
        QTest::newRow("non-text members skipped")
            << QByteArray("{\"code\":7,\"error\":{\"code\":null}}") << QString();
    }
    void extractText() {
        QFETCH(QByteArray, body);
        QFETCH(QString, text);
        QCOMPARE(ErrorMapper::extractText(body), text);
    }

    void replyErrorKinds_data() {
        QTest::addColumn<QNetworkReply::NetworkError>("error");
        QTest::addColumn<HK>("kind");
        QTest::newRow("refused") << QNetworkReply::ConnectionRefusedError << HK::connectionError;
        QTest::newRow("host not found") << QNetworkReply::HostNotFoundError << HK::connectionError;
        QTest::newRow("remote closed") << QNetworkReply::RemoteHostClosedError << HK::connectionError;
        QTest::newRow("network down") << QNetworkReply::TemporaryNetworkFailureError << HK::connectionError;
        QTest::newRow("time-out") << QNetworkReply::TimeoutError << HK::receiveTimeout;
        QTest::newRow("TLS") << QNetworkReply::SslHandshakeFailedError << HK::badCertificate;
        QTest::newRow("aborted") << QNetworkReply::OperationCanceledError << HK::cancelled;
        QTest::newRow("404") << QNetworkReply::ContentNotFoundError << HK::badResponse;
        QTest::newRow("503") << QNetworkReply::ServiceUnavailableError << HK::badResponse;
    }
    void replyErrorKinds() {
        QFETCH(QNetworkReply::NetworkError, error);
        QFETCH(HK, kind);
        QCOMPARE(HttpClientError::kindOf(error), kind);
    }

    // A real reply from a loopback server: status, body, path and header names are taken over.
    void fromRealReplies() {
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        connect(&server, &QTcpServer::newConnection, this, [&server] {
            QTcpSocket* socket = server.nextPendingConnection();
            connect(socket, &QTcpSocket::readyRead, socket, [socket] {
                socket->readAll();
                const QByteArray body = "{\"code\":\"DEVICE_LIMIT_REACHED\"}";
                socket->write("HTTP/1.1 403 Forbidden\r\nContent-Type: application/json\r\nContent-Length: " +
                              QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
                socket->disconnectFromHost();
            });
        });
        QNetworkAccessManager nam;
        QNetworkRequest request(
            QUrl(QStringLiteral("http://127.0.0.1:%1/core/v1/devices").arg(server.serverPort())));
        request.setRawHeader("Authorization", "Bearer not-a-real-token");
        QNetworkReply* reply = nam.get(request);
        QTRY_VERIFY(reply->isFinished());
        const HttpClientError error = HttpClientError::fromReply(*reply, reply->readAll());
        reply->deleteLater();
        QCOMPARE(error.details().kind, HK::badResponse);
        QCOMPARE(error.details().statusCode, std::optional<int>(403));
        QCOMPARE(error.details().path, QStringLiteral("/core/v1/devices"));
        QVERIFY(!QByteArray(error.what()).contains("not-a-real-token"));
        const AppException mapped = mapper.map(std::make_exception_ptr(error));
        QCOMPARE(mapped.kind(), E::deviceLimitReached);
        QCOMPARE(mapped.statusCode(), std::optional<int>(403));

        // Refused: a port that was just closed.
        const quint16 port = server.serverPort();
        server.close();
        QNetworkReply* refused =
            nam.get(QNetworkRequest(QUrl(QStringLiteral("http://127.0.0.1:%1/x").arg(port))));
        QTRY_VERIFY(refused->isFinished());
        const HttpClientError refusedError = HttpClientError::fromReply(*refused, refused->readAll());
        refused->deleteLater();
        QCOMPARE(refusedError.details().kind, HK::connectionError);
        offlineNow = true;
        QCOMPARE(mapper.map(std::make_exception_ptr(refusedError)).kind(), E::noInternet);
    }
};

QTEST_GUILESS_MAIN(TestErrorMapper)
#include "tst_error_mapper.moc"
