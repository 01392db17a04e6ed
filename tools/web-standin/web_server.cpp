/*
 * Runs the HTTPS and plain HTTP listeners and wraps each accepted socket in an HttpConnection. For
 * every request head it returns a Handling that chooses among the admin interface (HTTPS only,
 * JSON replies), /__down, /__up, /__redirect chains and the scripted routes, with 404 otherwise.
 * /__down and /__up start from the script's default plans and let query members override them.
 * Helpers turn text, JSON and redirects into an Answer, which is a ResponsePlan plus its content
 * size.
 */
#include "web_server.h"

#include "http_connection.h"
#include "plan_json.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QUrl>

#include <sys/socket.h>

namespace webstandin {

namespace {
constexpr auto kAdminBase = "/__admin";
// A small, fixed receive buffer: a body the host does not read stops the client soon,
// instead of vanishing into a window the kernel grew on its own.
constexpr int kReceiveBuffer = 64 * 1024;

// The answer ignores the request body and byte count and always returns the same Answer.
Handling answering(const Answer& answer) {
    Handling handling;
    handling.answer = [answer](const QByteArray&, qint64) { return answer; };
    return handling;
}

// The trailing newline is part of the literal body, so the size passed along matches it exactly.
Answer textAnswer(int status, const QByteArray& text, QList<QPair<QByteArray, QByteArray>> headers = {}) {
    ResponsePlan plan;
    plan.status = status;
    plan.content = ContentKind::Literal;
    plan.body = text + "\n";
    plan.headers = std::move(headers);
    return {plan, plan.body.size()};
}

Answer jsonAnswer(int status, const QJsonObject& object) {
    ResponsePlan plan;
    plan.status = status;
    plan.content = ContentKind::Literal;
    plan.contentType = "application/json";
    plan.body = QJsonDocument(object).toJson(QJsonDocument::Compact);
    return {plan, plan.body.size()};
}

Answer refusedQuery(const FieldError& error) {
    return textAnswer(400, "Bad query: " + error.field.toUtf8() + ": " + error.message.toUtf8());
}

// The first hop's answer; further hops go through /__redirect, counting down.
Answer redirectAnswer(ResponsePlan plan, const Redirect& redirect) {
    // Several hops go through /__redirect, counting down. With hops 3 to /x, Location is
    // /__redirect?to=%2Fx&hops=2&status=302, then hops=1, then /x itself.
    QByteArray location = redirect.to.toUtf8();
    if (redirect.hops > 1) {
        location = "/__redirect?to=" + QUrl::toPercentEncoding(redirect.to) +
                   "&hops=" + QByteArray::number(redirect.hops - 1) +
                   "&status=" + QByteArray::number(redirect.status);
    }
    plan.status = redirect.status;
    plan.content = ContentKind::Literal;
    // Empty, finite body of size 0; Location goes in front of the plan's own headers.
    plan.body.clear();
    plan.endless = false;
    plan.headers.emplaceFront("Location", location);
    return {plan, 0};
}

// The content size a plan sends: -1 when endless.
qint64 contentSize(const ResponsePlan& plan, qint64 size) {
    // Extra bytes extend the size: 100 plus extra 20 gives 120.
    return plan.endless ? -1 : size + plan.extra;
}

Answer methodNotAllowed(const QByteArray& allowed) {
    return textAnswer(405, "Method not allowed; use " + allowed + ".",
                      {qMakePair(QByteArray("Allow"), allowed)});
}
} // namespace

WebServer::WebServer(Options options, HostScript& script, ExchangeJournal& journal, QObject* parent)
    : QObject(parent)
    , m_options(std::move(options))
    , m_script(script)
    , m_journal(journal)
    , m_admin(script, journal) {}

WebServer::~WebServer() = default;

bool WebServer::listen(QTcpServer* server, quint16 port, const QString& what, QString* error) {
    if (!server->listen(m_options.address, port)) {
        *error = "cannot listen on " + m_options.address.toString() + ":" + QString::number(port) + " for " +
                 what + ": " + server->errorString();
        return false;
    }
    // Accepted sockets inherit it.
    const int size = kReceiveBuffer;
    ::setsockopt(int(server->socketDescriptor()), SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    return true;
}

bool WebServer::start(QString* error) {
    m_https = new QSslServer(this);
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setLocalCertificate(m_options.certificate);
    config.setPrivateKey(m_options.privateKey);
    config.setPeerVerifyMode(QSslSocket::VerifyNone); // clients bring no certificate
    m_https->setSslConfiguration(config);
    connect(m_https, &QSslServer::errorOccurred, this,
            [this](QSslSocket* socket, QAbstractSocket::SocketError) {
                // Only errors before encryption is established are counted as TLS failures.
                if (!socket->isEncrypted()) m_journal.countTlsFailure();
            });
    connect(m_https, &QTcpServer::pendingConnectionAvailable, this, [this] { accept(m_https, "https"); });
    m_http = new QTcpServer(this);
    connect(m_http, &QTcpServer::pendingConnectionAvailable, this, [this] { accept(m_http, "http"); });
    // HTTPS is started first; if it fails, HTTP is never tried and error names the first failure.
    if (!listen(m_https, m_options.httpsPort, "HTTPS", error) ||
        !listen(m_http, m_options.httpPort, "HTTP", error))
        return false;
    // Called after listening, so a port of 0 appears as the port the system chose.
    m_admin.setEndpoints(
        {{"https", origin("https")}, {"http", origin("http")}, {"admin", origin("https") + kAdminBase}});
    return true;
}

QString WebServer::origin(const QString& scheme) const {
    QHostAddress shown = m_options.address;
    // A wildcard address is shown as loopback, e.g. Any becomes 127.0.0.1.
    if (shown == QHostAddress::Any || shown == QHostAddress::AnyIPv4) shown = QHostAddress::LocalHost;
    if (shown == QHostAddress::AnyIPv6) shown = QHostAddress::LocalHostIPv6;
    const QString host =
        shown.protocol() == QAbstractSocket::IPv6Protocol ? "[" + shown.toString() + "]" : shown.toString();
    const QTcpServer* server = scheme == QLatin1String("https") ? static_cast<QTcpServer*>(m_https) : m_http;
    return scheme + "://" + host + ":" + QString::number(server->serverPort());
}

void WebServer::accept(QTcpServer* server, const QString& scheme) {
    // Drains every pending connection per signal; each HttpConnection is parented to the server.
    while (QTcpSocket* socket = server->nextPendingConnection()) {
        const qint64 number = m_journal.countConnection(scheme);
        const auto handler = [this](const RequestHead& head, const QString& s) { return handle(head, s); };
        new HttpConnection(socket, scheme, number, handler, m_journal, m_options.logRequests, this);
    }
}

Handling WebServer::handle(const RequestHead& head, const QString& scheme) {
    const QString& path = head.path;
    // Matches "/__admin" and "/__admin/...", but not "/__adminx".
    if (path == QLatin1String(kAdminBase) || path.startsWith(QLatin1String(kAdminBase) + '/')) {
        if (scheme != QLatin1String("https")) {
            Handling handling = answering(textAnswer(404, "The admin interface answers over HTTPS only."));
            handling.journaled = false;
            return handling;
        }
        Handling handling;
        handling.journaled = false;
        handling.keepBody = true;
        // keepBody makes the connection hand over the request body. The admin sees the path minus
        // the prefix, so "/__admin/routes" becomes "/routes".
        handling.answer = [this, head](const QByteArray& body, qint64) {
            const AdminReply reply = m_admin.handle(
                head.method, head.path.mid(QLatin1String(kAdminBase).size()), head.query, body);
            return jsonAnswer(reply.status, reply.body);
        };
        return handling;
    }
    if (path == QLatin1String("/__down")) return down(head);
    if (path == QLatin1String("/__up")) return up(head);
    if (path == QLatin1String("/__redirect")) return redirect(head);
    // Scripted routes never shadow the "/__" namespace; an unknown "/__x" gets a 404.
    if (!path.startsWith(QLatin1String("/__"))) {
        if (std::optional<Handling> routed = route(head)) return *routed;
    }
    return answering(textAnswer(404, "Nothing is scripted at this path."));
}

Handling WebServer::down(const RequestHead& head) {
    if (head.method != "GET" && head.method != "HEAD") return answering(methodNotAllowed("GET, HEAD"));
    // The script's default plan, overridden by query members; a bad member refuses with 400.
    ResponsePlan plan = m_script.down();
    if (auto error = plan_json::readResponsePlan(plan_json::responseQueryMembers(head.query), &plan))
        return answering(refusedQuery(*error));
    if (plan.redirect) return answering(redirectAnswer(plan, *plan.redirect));
    qint64 size = plan.size;
    // Size comes from the plan, else from the literal body length, else from the query's bytes. An
    // endless plan skips bytes, and contentSize then returns -1.
    if (size < 0 && plan.content == ContentKind::Literal) size = plan.body.size();
    if (size < 0 && !plan.endless) {
        bool ok = false;
        size = head.query.queryItemValue("bytes").toLongLong(&ok);
        if (!ok || size < 0)
            return answering(textAnswer(400, "Bad query: bytes must be a non-negative integer."));
    }
    return answering({plan, contentSize(plan, std::max<qint64>(0, size))});
}

Handling WebServer::up(const RequestHead& head) {
    if (head.method != "POST" && head.method != "PUT") return answering(methodNotAllowed("POST, PUT"));
    UploadPlan plan = m_script.up();
    if (auto error = plan_json::readUploadPlan(plan_json::uploadQueryMembers(head.query), &plan))
        return answering(refusedQuery(*error));
    Handling handling;
    handling.reading = plan;
    // With early set, the answer goes out before the body is read.
    handling.answerFirst = plan.early;
    // Gets the count of body bytes read: a status of 300 or above gives a text refusal, otherwise
    // {"bytes":n}.
    handling.answer = [status = plan.status](const QByteArray&, qint64 bytes) {
        if (status >= 300)
            return textAnswer(status,
                              "The upload is refused with status " + QByteArray::number(status) + ".");
        return jsonAnswer(status, {{"bytes", bytes}});
    };
    return handling;
}

Handling WebServer::redirect(const RequestHead& head) {
    const QUrlQuery& query = head.query;
    Redirect target;
    // Fully decoded, so the percent-encoded `to` that redirectAnswer builds comes back unchanged.
    target.to = query.queryItemValue("to", QUrl::FullyDecoded);
    if (target.to.isEmpty()) return answering(textAnswer(400, "Bad query: to is required."));
    bool ok = true;
    // ok stays true when hops is absent, and the default of 1 is kept.
    if (query.hasQueryItem("hops")) target.hops = query.queryItemValue("hops").toInt(&ok);
    if (!ok || target.hops < 1 || target.hops > 20)
        return answering(textAnswer(400, "Bad query: hops must be from 1 to 20."));
    if (query.hasQueryItem("status")) target.status = query.queryItemValue("status").toInt(&ok);
    if (!ok || !QList<int>{301, 302, 303, 307, 308}.contains(target.status))
        return answering(textAnswer(400, "Bad query: status must be 301, 302, 303, 307 or 308."));
    return answering(redirectAnswer(ResponsePlan{}, target));
}

std::optional<Handling> WebServer::route(const RequestHead& head) {
    const std::optional<ResponsePlan> plan = m_script.takeRoute(head.method, head.path);
    if (!plan) return std::nullopt;
    if (plan->redirect) return answering(redirectAnswer(*plan, *plan->redirect));
    // Unlike /__down there is no query bytes here: the plan's size, else the literal body length,
    // else 0.
    const qint64 size = plan->size >= 0                         ? plan->size
                        : plan->content == ContentKind::Literal ? plan->body.size()
                                                                : 0;
    return answering({*plan, contentSize(*plan, size)});
}

} // namespace webstandin
