#pragma once

#include "admin_api.h"
#include "exchange_journal.h"
#include "handling.h"
#include "host_script.h"
#include "request_head.h"

#include <QHostAddress>
#include <QObject>
#include <QSslCertificate>
#include <QSslKey>

class QSslServer;
class QTcpServer;

namespace webstandin {

// The test host's two listeners (HTTPS and plain HTTP on the same address) and the
// decision, per request, of what to do: the admin interface (HTTPS only), /__down, /__up,
// /__redirect, then the scripted routes.
class WebServer : public QObject {
    Q_OBJECT
public:
    struct Options {
        QHostAddress address = QHostAddress::LocalHost;
        quint16 httpsPort = 0;
        quint16 httpPort = 0;
        QSslCertificate certificate;
        QSslKey privateKey;
        bool logRequests = true;
    };

    WebServer(Options options, HostScript& script, ExchangeJournal& journal, QObject* parent = nullptr);
    ~WebServer() override;

    bool start(QString* error);
    // "https://127.0.0.1:PORT"; a wildcard address is given as loopback.
    QString origin(const QString& scheme) const;

private:
    bool listen(QTcpServer* server, quint16 port, const QString& what, QString* error);
    void accept(QTcpServer* server, const QString& scheme);
    Handling handle(const RequestHead& head, const QString& scheme);
    Handling down(const RequestHead& head);
    Handling up(const RequestHead& head);
    Handling redirect(const RequestHead& head);
    std::optional<Handling> route(const RequestHead& head);

    Options m_options;
    HostScript& m_script;
    ExchangeJournal& m_journal;
    AdminApi m_admin;
    QSslServer* m_https = nullptr;
    QTcpServer* m_http = nullptr;
};

} // namespace webstandin
