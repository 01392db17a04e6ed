#include "standin_server.h"

#include "json_fields.h"

#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QSslServer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <cstdio>

namespace standin {

namespace {
constexpr auto kPrimaryBase = "/core/v1";
constexpr auto kMirrorBase = "/v1";
constexpr auto kAdminBase = "/__admin";

QByteArray methodName(QHttpServerRequest::Method method) {
    switch (method) {
    case QHttpServerRequest::Method::Get:
        return "GET";
    case QHttpServerRequest::Method::Post:
        return "POST";
    case QHttpServerRequest::Method::Put:
        return "PUT";
    case QHttpServerRequest::Method::Delete:
        return "DELETE";
    case QHttpServerRequest::Method::Patch:
        return "PATCH";
    case QHttpServerRequest::Method::Head:
        return "HEAD";
    case QHttpServerRequest::Method::Options:
        return "OPTIONS";
    default:
        return "OTHER";
    }
}

QByteArray header(const QHttpServerRequest& request, const QByteArray& name) {
    for (const auto& [key, value] : request.headers()) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
    }
    return {};
}

// Splits off the base path; false when the path lies outside it.
bool relativeTo(const QString& fullPath, const QString& base, QString* relative) {
    if (fullPath == base) {
        *relative = QStringLiteral("/");
        return true;
    }
    if (!fullPath.startsWith(base + QLatin1Char('/'))) return false;
    *relative = fullPath.mid(base.size());
    return true;
}

QString bearerStateName(BearerState state) {
    switch (state) {
    case BearerState::Absent:
        return "absent";
    case BearerState::Malformed:
        return "malformed";
    case BearerState::Unknown:
        return "unknown";
    case BearerState::Expired:
        return "expired";
    case BearerState::Revoked:
        return "revoked";
    case BearerState::Valid:
        return "valid";
    }
    return "unknown";
}

ApiReply injectedReply(int status, const QString& code) {
    if (!code.isEmpty()) return errorReply(status, code, "Injected by the stand-in's admin interface.");
    if (status >= 500) {
        // What a gateway in front of the service would send: HTML, not JSON.
        const QByteArray page = "<html><head><title>" + QByteArray::number(status) +
                                "</title></head><body><h1>Gateway error " + QByteArray::number(status) +
                                "</h1></body></html>\n";
        return ApiReply{status, page, "text/html"};
    }
    return errorReply(status, "injected_fault", "Injected by the stand-in's admin interface.");
}

// A strict prefix of a JSON object is never valid JSON.
ApiReply malformedCopy(ApiReply reply) {
    reply.body = reply.body.left(std::max<qsizetype>(1, reply.body.size() / 2));
    return reply;
}

QString describe(const FaultRule& rule) {
    QStringList parts;
    if (rule.stallMs > 0) parts << "stall " + QString::number(rule.stallMs) + "ms";
    if (rule.stallMs < 0) parts << "stall until released";
    if (rule.status) parts << "status " + QString::number(rule.status);
    if (!rule.code.isEmpty()) parts << "code " + rule.code;
    if (rule.malformed) parts << "malformed";
    return parts.join(", ");
}
} // namespace

StandinServer::StandinServer(CoreStore& store, RequestJournal& journal, Options options, QObject* parent)
    : QAbstractHttpServer(parent)
    , m_store(store)
    , m_journal(journal)
    , m_options(std::move(options))
    , m_api(store, m_addresses)
    , m_admin(store, journal, *this, m_addresses) {
    m_addresses.scheme = m_options.plain ? "http" : "https";
}

StandinServer::~StandinServer() = default;

QString StandinServer::portName(PortId port) {
    switch (port) {
    case PortId::Primary:
        return "primary";
    case PortId::Mirror:
        return "mirror";
    case PortId::Admin:
        return "admin";
    }
    return {};
}

StandinServer::Listener& StandinServer::listener(PortId port) {
    return port == PortId::Primary ? m_primary : port == PortId::Mirror ? m_mirror : m_adminListener;
}

const StandinServer::Listener& StandinServer::listener(PortId port) const {
    return port == PortId::Primary ? m_primary : port == PortId::Mirror ? m_mirror : m_adminListener;
}

bool StandinServer::start(QString* error) {
    if (!openListener(PortId::Primary, m_options.primaryPort, error) ||
        !openListener(PortId::Mirror, m_options.mirrorPort, error) ||
        !openListener(PortId::Admin, m_options.adminPort, error)) {
        return false;
    }
    m_addresses.primaryPort = m_primary.port;
    m_addresses.mirrorPort = m_mirror.port;
    return true;
}

bool StandinServer::openListener(PortId port, quint16 wanted, QString* error) {
    QTcpServer* server = nullptr;
    if (m_options.plain) {
        server = new QTcpServer(this);
    } else {
        auto* ssl = new QSslServer(this);
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        config.setLocalCertificate(m_options.certificate);
        config.setPrivateKey(m_options.privateKey);
        config.setPeerVerifyMode(QSslSocket::VerifyNone); // clients bring no certificate
        ssl->setSslConfiguration(config);
        server = ssl;
    }
    if (!server->listen(QHostAddress::LocalHost, wanted)) {
        *error = "cannot listen on 127.0.0.1:" + QString::number(wanted) + " for the " + portName(port) +
                 " port: " + server->errorString();
        delete server;
        return false;
    }
    bind(server);
    listener(port).server = server;
    listener(port).port = server->serverPort();
    return true;
}

QString StandinServer::adminBase() const {
    return m_addresses.scheme + "://127.0.0.1:" + QString::number(m_adminListener.port) + kAdminBase;
}

bool StandinServer::isListening(PortId port) const {
    const Listener& l = listener(port);
    return l.server && l.server->isListening();
}

void StandinServer::refuse(PortId port) {
    Listener& l = listener(port);
    if (!l.server) return;
    // Open keep-alive connections would bypass the refusal, so they go too.
    const QList<QTcpSocket*> sockets = l.server->findChildren<QTcpSocket*>(Qt::FindDirectChildrenOnly);
    for (QTcpSocket* socket : sockets)
        socket->abort();
    // The server goes whole: a closed TLS server still runs the handshake timers of the
    // connections it accepted, and the first to fire reads its closed listener and crashes.
    l.server->close();
    l.server->deleteLater();
    l.server = nullptr;
}

bool StandinServer::resume(PortId port, QString* error) {
    if (listener(port).server) return true;
    return openListener(port, listener(port).port, error);
}

int StandinServer::addFault(PortId port, FaultRule rule) {
    rule.id = m_nextRuleId++;
    listener(port).rules.push_back(rule);
    return rule.id;
}

void StandinServer::clearFaults(PortId port) {
    listener(port).rules.clear();
    releaseHeld(port);
}

int StandinServer::releaseHeld(PortId port) {
    std::vector<int> ids;
    for (const auto& [id, held] : m_held) {
        if (held.port == port) ids.push_back(id);
    }
    for (int id : ids)
        releaseOne(id);
    return int(ids.size());
}

void StandinServer::resetFaults() {
    for (PortId port : {PortId::Primary, PortId::Mirror}) {
        clearFaults(port);
        QString ignored;
        resume(port, &ignored);
    }
}

QJsonObject StandinServer::portState(PortId port) const {
    const Listener& l = listener(port);
    QJsonArray rules;
    for (const FaultRule& rule : l.rules) {
        rules.append(QJsonObject{
            {"id", rule.id},
            {"path", rule.path},
            {"method", QString::fromLatin1(rule.method)},
            {"remaining", rule.remaining},
            {"stall_ms", rule.stallMs},
            {"status", rule.status},
            {"code", rule.code},
            {"malformed", rule.malformed},
        });
    }
    int held = 0;
    for (const auto& [id, entry] : m_held) {
        if (entry.port == port) ++held;
    }
    return {{"port", l.port}, {"listening", isListening(port)}, {"faults", rules}, {"held", held}};
}

std::optional<FaultRule> StandinServer::takeFault(PortId port, const QByteArray& method,
                                                  const QString& path) {
    std::vector<FaultRule>& rules = listener(port).rules;
    for (auto it = rules.begin(); it != rules.end(); ++it) {
        if (!it->matches(method, path)) continue;
        const FaultRule taken = *it;
        if (it->remaining > 0 && --it->remaining == 0) rules.erase(it);
        return taken;
    }
    return std::nullopt;
}

bool StandinServer::handleRequest(const QHttpServerRequest& raw, QTcpSocket* socket) {
    PortId port = PortId::Admin;
    if (socket->localPort() == m_primary.port)
        port = PortId::Primary;
    else if (socket->localPort() == m_mirror.port)
        port = PortId::Mirror;

    ApiRequest request;
    request.method = methodName(raw.method());
    request.query = raw.query();
    request.body = raw.body();
    request.authorization = header(raw, "Authorization");
    request.features = header(raw, "X-Halcyrene-Features");
    request.requestId = header(raw, "X-Request-Id");

    const QString fullPath = raw.url().path(QUrl::FullyEncoded);
    const QString base = port == PortId::Primary  ? kPrimaryBase
                         : port == PortId::Mirror ? kMirrorBase
                                                  : kAdminBase;
    const bool underBase = relativeTo(fullPath, base, &request.path);
    if (!underBase) request.path = fullPath;
    for (const QString& segment : request.path.split(QLatin1Char('/'), Qt::SkipEmptyParts))
        request.segments.append(QUrl::fromPercentEncoding(segment.toUtf8()));

    QHttpServerResponder responder = makeResponder(raw, socket);
    if (port == PortId::Admin) {
        const ApiReply reply =
            underBase ? m_admin.handle(request) : errorReply(404, "not_found", "No such path.");
        log(port, request.method, fullPath, reply.status, {});
        write(responder, reply, request.requestId);
        return true;
    }

    // As it arrived: a sign-out revokes the very token it carried.
    const QString authorization = bearerStateName(m_store.checkBearer(request.authorization).state);
    const std::optional<FaultRule> fault = takeFault(port, request.method, request.path);
    ApiReply reply;
    if (fault && fault->status) {
        reply = injectedReply(fault->status, fault->code);
    } else if (underBase) {
        reply = m_api.handle(request);
    } else {
        reply = errorReply(404, "not_found", "No such path.");
    }
    if (fault && fault->malformed) reply = malformedCopy(reply);

    JournalEntry entry;
    entry.port = portName(port);
    entry.method = request.method;
    entry.path = request.path;
    entry.requestId = request.requestId;
    entry.features = request.features;
    entry.authorization = authorization;
    entry.fault = fault ? describe(*fault) : QString();
    entry.status = reply.status;
    entry.at = CoreStore::now();
    m_journal.record(std::move(entry));
    log(port, request.method, fullPath, reply.status, fault ? describe(*fault) : QString());

    if (fault && fault->stallMs != 0)
        hold(port, socket, std::move(responder), reply, request.requestId, fault->stallMs);
    else
        write(responder, reply, request.requestId);
    return true;
}

void StandinServer::missingHandler(const QHttpServerRequest& raw, QTcpSocket* socket) {
    // handleRequest answers everything; kept for completeness of the interface.
    QHttpServerResponder responder = makeResponder(raw, socket);
    write(responder, errorReply(404, "not_found", "No such path."), {});
}

void StandinServer::hold(PortId port, QTcpSocket* socket, QHttpServerResponder responder,
                         const ApiReply& reply, const QByteArray& requestId, int stallMs) {
    const int id = m_nextHeldId++;
    m_held.emplace(id, Held{port, socket, std::make_shared<QHttpServerResponder>(std::move(responder)), reply,
                            requestId});
    // A client that gives up closes the socket; its answer is then dropped.
    connect(socket, &QObject::destroyed, this, [this, id] { m_held.erase(id); });
    if (stallMs > 0) {
        auto* timer = new QTimer(this);
        timer->setSingleShot(true);
        connect(timer, &QTimer::timeout, this, [this, id, timer] {
            timer->deleteLater();
            releaseOne(id);
        });
        timer->start(stallMs);
    }
}

void StandinServer::releaseOne(int heldId) {
    const auto found = m_held.find(heldId);
    if (found == m_held.end()) return;
    Held held = std::move(found->second);
    m_held.erase(found);
    if (held.socket && held.socket->state() == QAbstractSocket::ConnectedState)
        write(*held.responder, held.reply, held.requestId);
}

void StandinServer::write(QHttpServerResponder& responder, const ApiReply& reply,
                          const QByteArray& requestId) {
    responder.writeStatusLine(static_cast<QHttpServerResponder::StatusCode>(reply.status));
    responder.writeHeader("Content-Type", reply.contentType);
    responder.writeHeader("Content-Length", QByteArray::number(reply.body.size()));
    if (!requestId.isEmpty()) responder.writeHeader("X-Request-Id", requestId);
    responder.writeBody(reply.body);
}

void StandinServer::log(PortId port, const QByteArray& method, const QString& fullPath, int status,
                        const QString& note) const {
    if (!m_options.logRequests) return;
    // Only the method, path and status: bodies and headers may carry secrets.
    QString line = "core-standin: " + portName(port) + " " + QString::fromLatin1(method) + " " + fullPath +
                   " -> " + QString::number(status);
    if (!note.isEmpty()) line += " [" + note + "]";
    std::fprintf(stderr, "%s\n", qPrintable(line));
    std::fflush(stderr);
}

} // namespace standin
