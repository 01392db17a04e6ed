#include "clash_api_server.h"

#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QUrlQuery>

namespace engine_standin {

namespace {

using Status = QHttpServerResponder::StatusCode;

void answer(QHttpServerResponder& responder, Status status, const QJsonObject& body) {
    // Compact, as the engine answers.
    responder.write(QJsonDocument(body).toJson(QJsonDocument::Compact), "application/json", status);
}

void message(QHttpServerResponder& responder, Status status, const QString& text) {
    answer(responder, status, QJsonObject{{"message", text}});
}

QByteArray header(const QHttpServerRequest& request, const QByteArray& name) {
    for (const auto& [key, value] : request.headers()) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
    }
    return {};
}

} // namespace

ClashApiServer::ClashApiServer(QString secret, QStringList proxyTags, Script script, QObject* parent)
    : QAbstractHttpServer(parent)
    , m_secret(std::move(secret))
    , m_proxyTags(std::move(proxyTags))
    , m_script(std::move(script)) {}

ClashApiServer::~ClashApiServer() = default;

bool ClashApiServer::start(const QString& host, quint16 port, QString* error) {
    auto* server = new QTcpServer(this);
    if (!server->listen(QHostAddress(host), port)) {
        *error = "listen tcp " + host + ":" + QString::number(port) + ": " + server->errorString();
        delete server;
        return false;
    }
    bind(server);
    return true;
}

bool ClashApiServer::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) {
    QHttpServerResponder responder = makeResponder(request, socket);
    if (!m_secret.isEmpty() && header(request, "Authorization") != "Bearer " + m_secret.toUtf8()) {
        message(responder, Status::Unauthorized, QStringLiteral("Unauthorized"));
        return true;
    }

    const QString path = request.url().path();
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    const auto method = request.method();

    if (method == QHttpServerRequest::Method::Get && parts.isEmpty()) {
        answer(responder, Status::Ok, QJsonObject{{"hello", "clash"}});
        return true;
    }
    if (method == QHttpServerRequest::Method::Put && parts == QStringList{QStringLiteral("configs")}) {
        responder.write(Status::NoContent);
        return true;
    }
    if (method == QHttpServerRequest::Method::Get && parts.size() == 3 &&
        parts[0] == QLatin1String("proxies") && parts[2] == QLatin1String("delay")) {
        if (!m_proxyTags.contains(parts[1])) {
            message(responder, Status::NotFound, QStringLiteral("Resource not found"));
            return true;
        }
        bool ok = false;
        const int timeout = QUrlQuery(request.url()).queryItemValue(QStringLiteral("timeout")).toInt(&ok);
        if (!ok || timeout <= 0) {
            message(responder, Status::BadRequest, QStringLiteral("Body invalid"));
            return true;
        }
        switch (m_script.delayFailure) {
        case Script::DelayFailure::status503:
            message(responder, Status::ServiceUnavailable,
                    QStringLiteral("An error occurred in the delay test"));
            return true;
        case Script::DelayFailure::status504:
            message(responder, Status::GatewayTimeout, QStringLiteral("Timeout"));
            return true;
        case Script::DelayFailure::stall:
            m_stalled.push_back(std::make_unique<QHttpServerResponder>(std::move(responder)));
            return true;
        case Script::DelayFailure::none:
            break;
        }
        if (m_script.delayMs > timeout) {
            message(responder, Status::GatewayTimeout, QStringLiteral("Timeout"));
            return true;
        }
        answer(responder, Status::Ok, QJsonObject{{"delay", m_script.delayMs}});
        return true;
    }
    message(responder, Status::NotFound, QStringLiteral("Resource not found"));
    return true;
}

void ClashApiServer::missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) {
    QHttpServerResponder responder = makeResponder(request, socket);
    message(responder, Status::NotFound, QStringLiteral("Resource not found"));
}

} // namespace engine_standin
