#pragma once

#include "standin_script.h"

#include <QAbstractHttpServer>
#include <QHostAddress>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class QHttpServerResponder;
class QTcpServer;

namespace engine_standin {

// The Clash API calls the client makes, on the document's external_controller:
// GET /proxies/<tag>/delay?timeout=N answers {"delay": ms}; PUT /configs and
// DELETE /connections answer 204. With a secret, every call without
// "Authorization: Bearer <secret>" gets 401. The script can make each call hang or
// answer an error status instead, and close the port while the process lives.
class ClashApiServer : public QAbstractHttpServer {
    Q_OBJECT
public:
    // Told of every request ("GET /proxies/proxy/delay") before it is answered.
    using RequestObserver = std::function<void(const QString& call, bool unauthorized)>;

    ClashApiServer(QString secret, QStringList proxyTags, Script script, RequestObserver observer,
                   QObject* parent = nullptr);
    ~ClashApiServer() override;

    bool start(const QString& host, quint16 port, QString* error);
    // Stops listening and drops every open connection, so that calls are refused.
    void stop();
    void setScript(const Script& script) { m_script = script; }

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;

private:
    bool answerAsScripted(QHttpServerResponder& responder, const Script::Answer& answer);

    QString m_secret;
    QStringList m_proxyTags;
    Script m_script;
    RequestObserver m_observer;
    QTcpServer* m_server = nullptr;
    bool m_bound = false;
    // Hanging calls: kept open, never answered.
    std::vector<std::unique_ptr<QHttpServerResponder>> m_stalled;
};

} // namespace engine_standin
