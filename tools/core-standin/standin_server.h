#pragma once

#include "admin_handler.h"
#include "api_types.h"
#include "core_api_handler.h"
#include "fault_rule.h"
#include "record_writer.h"
#include "request_journal.h"

#include <QAbstractHttpServer>
#include <QPointer>
#include <QSslCertificate>
#include <QSslKey>

#include <map>
#include <memory>
#include <vector>

class QHttpServerResponder;
class QTcpServer;
class QTcpSocket;

namespace standin {

// The transport: three loopback listeners (primary, mirror, admin), the base paths,
// and the injected faults that stand between a request and its answer.
class StandinServer : public QAbstractHttpServer {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(StandinServer)

public:
    struct Options {
        bool plain = false;
        QSslCertificate certificate;
        QSslKey privateKey;
        quint16 primaryPort = 0;
        quint16 mirrorPort = 0;
        quint16 adminPort = 0;
        bool logRequests = true;
    };

    StandinServer(CoreStore& store, RequestJournal& journal, Options options, QObject* parent = nullptr);
    ~StandinServer() override;

    bool start(QString* error);

    const PublicAddresses& addresses() const { return m_addresses; }
    QString adminBase() const;

    // Fault control for the admin interface.
    bool isListening(PortId port) const;
    void refuse(PortId port);
    bool resume(PortId port, QString* error);
    int addFault(PortId port, FaultRule rule);
    void clearFaults(PortId port);
    int releaseHeld(PortId port);
    QJsonObject portState(PortId port) const;
    // Every rule dropped, every held answer sent, every port listening again.
    void resetFaults();

    static QString portName(PortId port);

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;

private:
    struct Listener {
        QTcpServer* server = nullptr;
        quint16 port = 0;
        std::vector<FaultRule> rules;
    };

    struct Held {
        PortId port;
        QPointer<QTcpSocket> socket;
        std::shared_ptr<QHttpServerResponder> responder;
        ApiReply reply;
        QByteArray requestId;
    };

    Listener& listener(PortId port);
    const Listener& listener(PortId port) const;
    bool openListener(PortId port, quint16 wanted, QString* error);
    std::optional<FaultRule> takeFault(PortId port, const QByteArray& method, const QString& path);
    void answerApi(PortId port, ApiRequest request, const QHttpServerRequest& raw, QTcpSocket* socket);
    void hold(PortId port, QTcpSocket* socket, QHttpServerResponder responder, const ApiReply& reply,
              const QByteArray& requestId, int stallMs);
    void releaseOne(int heldId);
    void log(PortId port, const QByteArray& method, const QString& fullPath, int status,
             const QString& note) const;

    static void write(QHttpServerResponder& responder, const ApiReply& reply, const QByteArray& requestId);

    CoreStore& m_store;
    RequestJournal& m_journal;
    Options m_options;
    PublicAddresses m_addresses;
    CoreApiHandler m_api;
    AdminHandler m_admin;
    Listener m_primary;
    Listener m_mirror;
    Listener m_adminListener;
    std::map<int, Held> m_held;
    int m_nextRuleId = 1;
    int m_nextHeldId = 1;
};

} // namespace standin
