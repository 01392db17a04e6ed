#pragma once

#include "standin_script.h"

#include <QAbstractHttpServer>
#include <QStringList>

#include <memory>
#include <vector>

class QHttpServerResponder;
class QTcpServer;

namespace engine_standin {

// The two Clash API calls the client makes, on the document's external_controller:
// GET /proxies/<tag>/delay?timeout=N answers {"delay": ms}; PUT /configs answers 204.
// With a secret, every call without "Authorization: Bearer <secret>" gets 401.
class ClashApiServer : public QAbstractHttpServer {
    Q_OBJECT
public:
    ClashApiServer(QString secret, QStringList proxyTags, Script script, QObject* parent = nullptr);
    ~ClashApiServer() override;

    bool start(const QString& host, quint16 port, QString* error);

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;

private:
    QString m_secret;
    QStringList m_proxyTags;
    Script m_script;
    // Stalled delay tests: kept open, never answered.
    std::vector<std::unique_ptr<QHttpServerResponder>> m_stalled;
};

} // namespace engine_standin
