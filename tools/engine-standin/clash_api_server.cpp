#include "clash_api_server.h"

#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaEnum>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrlQuery>

#include <limits>

namespace engine_standin {

namespace {

using Status = QHttpServerResponder::StatusCode;
using Method = QHttpServerRequest::Method;

// Every JSON answer, errors included, goes through here with the given status.
void answer(QHttpServerResponder& responder, Status status, const QJsonObject& body) {
    // Compact, as the engine answers.
    responder.write(QJsonDocument(body).toJson(QJsonDocument::Compact), "application/json", status);
}

void message(QHttpServerResponder& responder, Status status, const QString& text) {
    answer(responder, status, QJsonObject{{"message", text}});
}

// The engine's own messages for the statuses it answers with.
QString messageFor(int status) {
    // Statuses without an engine message, such as a scripted 418, get "scripted status 418".
    switch (status) {
    case 400:
        return QStringLiteral("Body invalid");
    case 401:
        return QStringLiteral("Unauthorized");
    case 404:
        return QStringLiteral("Resource not found");
    case 503:
        return QStringLiteral("An error occurred in the delay test");
    case 504:
        return QStringLiteral("Timeout");
    default:
        return "scripted status " + QString::number(status);
    }
}

void error(QHttpServerResponder& responder, int status) {
    message(responder, Status(status), messageFor(status));
}

// The first header whose name matches regardless of case wins; an absent header gives an empty
// array, which never equals "Bearer " followed by the secret.
QByteArray header(const QHttpServerRequest& request, const QByteArray& name) {
    for (const auto& [key, value] : request.headers()) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
    }
    return {};
}

// Takes the enum key name and upper-cases it, so Method::Get becomes "GET" in the observer's call
// string.
QString methodName(Method method) {
    return QString::fromLatin1(QMetaEnum::fromType<Method>().valueToKey(int(method))).toUpper();
}

} // namespace

ClashApiServer::ClashApiServer(QString secret, QStringList proxyTags, Script script, RequestObserver observer,
                               QObject* parent)
    : QAbstractHttpServer(parent)
    , m_secret(std::move(secret))
    , m_proxyTags(std::move(proxyTags))
    , m_script(std::move(script))
    , m_observer(std::move(observer)) {}

ClashApiServer::~ClashApiServer() = default;

// The listener is created on the first call and reused later; `error` is written only when listen
// fails, and it must then be non-null.
bool ClashApiServer::start(const QString& host, quint16 port, QString* error) {
    if (!m_server) m_server = new QTcpServer(this);
    if (m_server->isListening()) return true;
    if (!m_server->listen(QHostAddress(host), port)) {
        *error = "listen tcp " + host + ":" + QString::number(port) + ": " + m_server->errorString();
        return false;
    }
    // Bound once, when listening (Qt warns otherwise); it serves the listener again after a stop.
    if (!m_bound) bind(m_server);
    m_bound = true;
    return true;
}

void ClashApiServer::stop() {
    if (!m_server) return;
    m_server->close();
    // Destroying the kept responders ends the hanging calls together with the listener.
    m_stalled.clear();
    // Accepted connections are the listener's children; a kept-alive one would still be served.
    for (QTcpSocket* socket : m_server->findChildren<QTcpSocket*>())
        socket->abort();
}

// A hang wins over a status. The caller's responder is moved out, so it must not be written after
// a true return. False comes back only when neither is scripted, and then the caller gives the
// normal answer.
bool ClashApiServer::answerAsScripted(QHttpServerResponder& responder, const Script::Answer& scripted) {
    if (scripted.hang) {
        m_stalled.push_back(std::make_unique<QHttpServerResponder>(std::move(responder)));
        return true;
    }
    if (scripted.status == 0) return false;
    error(responder, scripted.status);
    return true;
}

// Every branch returns true, so every request gets exactly one answer here or is kept hanging.
bool ClashApiServer::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) {
    QHttpServerResponder responder = makeResponder(request, socket);
    const QString path = request.url().path();
    const auto method = request.method();
    // The engine compares the whole header with "Bearer <secret>".
    const bool unauthorized =
        !m_secret.isEmpty() && header(request, "Authorization") != "Bearer " + m_secret.toUtf8();
    // Counted before the answer, so a test that got its answer sees its call counted.
    if (m_observer) m_observer(methodName(method) + ' ' + path, unauthorized);
    if (unauthorized) {
        error(responder, 401);
        return true;
    }

    // Empty parts are skipped, so "/" gives no parts and "/configs/" matches "configs".
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (method == Method::Get && parts.isEmpty()) {
        answer(responder, Status::Ok, QJsonObject{{"hello", "clash"}});
        return true;
    }
    if (method == Method::Put && parts == QStringList{QStringLiteral("configs")}) {
        // The engine reloads nothing here.
        if (!answerAsScripted(responder, m_script.configsAnswer)) responder.write(Status::NoContent);
        return true;
    }
    if (method == Method::Delete && parts == QStringList{QStringLiteral("connections")}) {
        // The engine closes every connection and resets its network state.
        if (!answerAsScripted(responder, m_script.connectionsAnswer)) responder.write(Status::NoContent);
        return true;
    }
    // "/proxies/proxy/delay" splits into three parts, with the tag in the middle.
    if (method == Method::Get && parts.size() == 3 && parts[0] == QLatin1String("proxies") &&
        parts[2] == QLatin1String("delay")) {
        if (!m_proxyTags.contains(parts[1])) {
            error(responder, 404);
            return true;
        }
        // The engine reads the limit as a 16-bit number of milliseconds.
        bool ok = false;
        // A missing or non-numeric timeout fails toInt and gets 400.
        const int timeout = QUrlQuery(request.url()).queryItemValue(QStringLiteral("timeout")).toInt(&ok);
        // The accepted range is -32768 to 32767, so negative limits pass this check.
        if (!ok || timeout < std::numeric_limits<qint16>::min() ||
            timeout > std::numeric_limits<qint16>::max()) {
            error(responder, 400);
            return true;
        }
        if (answerAsScripted(responder, m_script.delayAnswer)) return true;
        if (m_script.delayMs == 0) {
            error(responder, 503); // the engine takes a delay of 0 for a failed test
            return true;
        }
        // With delayMs 300, a timeout of 200 gives 504, and a timeout of 500 gives {"delay":300}.
        if (m_script.delayMs > timeout) {
            error(responder, 504);
            return true;
        }
        answer(responder, Status::Ok, QJsonObject{{"delay", m_script.delayMs}});
        return true;
    }
    error(responder, 404);
    return true;
}

// Requests not handled above get the engine's 404 message.
void ClashApiServer::missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) {
    QHttpServerResponder responder = makeResponder(request, socket);
    error(responder, 404);
}

} // namespace engine_standin
