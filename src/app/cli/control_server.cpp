/*
 * Accepts connections on the instance's local control socket and hands each one from this
 * instance's user to a ControlConnection that shares the one dispatcher. A connection from another
 * user, or from a peer whose user cannot be read, gets one failure answer in the protocol's answer
 * format and is then closed. The context is shared with the dispatcher and closed when the server
 * is destroyed.
 */
#include "app/cli/control_server.h"

#include "app/cli/command_context.h"
#include "app/cli/control_connection.h"
#include "app/cli/control_protocol.h"
#include "core/logging/app_logger.h"
#include "platform/peer_credentials.h"

#include <QLocalServer>
#include <QLocalSocket>

ControlServer::ControlServer(const CommandTable& table, std::shared_ptr<CommandContext> context,
                             QObject* parent)
    : QObject(parent)
    , m_context(context)
    , m_dispatcher(table, std::move(context))
    , m_server(new QLocalServer(this)) {
    // The folder is private already; the socket file is made owner-only as well.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, &ControlServer::accept);
}

ControlServer::~ControlServer() {
    m_context->close();
}

bool ControlServer::listen(const QString& socketPath) {
    // Deletes any socket file at the path first, since listen fails when the file already exists;
    // run while another instance listens, it would unlink that instance's socket.
    QLocalServer::removeServer(socketPath);
    return m_server->listen(socketPath);
}

QString ControlServer::errorString() const {
    return m_server->errorString();
}

void ControlServer::accept() {
    // Takes every pending connection, because one newConnection signal can stand for several.
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        const std::optional<quint32> peer = PeerCredentials::userOf(socket->socketDescriptor());
        if (peer && *peer == PeerCredentials::currentUser()) {
            new ControlConnection(socket, m_dispatcher, this);
            continue;
        }
        AppLogger::warn(QStringLiteral("Control connection refused: peer user ") +
                        (peer ? QString::number(*peer) : QStringLiteral("unknown")) +
                        QStringLiteral(" is not this instance's user"));
        socket->write(ControlProtocol::encodeAnswer(
            CommandResult::failure(QStringLiteral("permission denied: another user's instance"))));
        socket->flush();
        socket->disconnectFromServer();
        // Two cases: a socket still flushing is deleted once disconnected fires, and a socket
        // already unconnected may have fired that signal before the connect, so it is deleted
        // here.
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (socket->state() == QLocalSocket::UnconnectedState) socket->deleteLater();
    }
}
