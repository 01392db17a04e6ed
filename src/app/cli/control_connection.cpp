/*
 * Serves one client connection. serve() reads request lines one at a time, hands each to the
 * dispatcher with a progress sink and a cancel token, and writes the answer before reading the
 * next line. A QPointer checked after every await stops the loop if the object was deleted
 * meanwhile. The loop ends when the client closes or sends an over-long line, and the object then
 * schedules its own deletion.
 */
#include "app/cli/control_connection.h"

#include "app/cli/command_dispatcher.h"
#include "app/cli/control_protocol.h"
#include "app/cli/line_channel.h"

#include <QLocalSocket>
#include <QPointer>

ControlConnection::ControlConnection(QLocalSocket* socket, CommandDispatcher& dispatcher, QObject* parent)
    : QObject(parent)
    , m_socket(socket)
    , m_channel(new LineChannel(*socket, ControlProtocol::kMaxRequestBytes, this))
    , m_dispatcher(dispatcher) {
    // Parenting the socket to this object ties the socket's lifetime to the connection.
    socket->setParent(this);
    // The returned task is not kept; the coroutine starts here and continues on socket events.
    serve();
}

QCoro::Task<> ControlConnection::serve() {
    QPointer self(this);
    while (true) {
        const LineChannel::Received received = co_await m_channel->next();
        if (!self) co_return;
        if (received.kind == LineChannel::Received::Kind::closed) break;
        if (received.kind == LineChannel::Received::Kind::tooLong) {
            m_channel->send(ControlProtocol::encodeAnswer(CommandResult::failure(
                QStringLiteral("request line longer than ") +
                    QString::number(ControlProtocol::kMaxRequestBytes) + QStringLiteral(" bytes"),
                ExitStatus::usage)));
            m_socket->disconnectFromServer();
            break;
        }
        const QPointer<ControlConnection> target(this);
        // The sink checks its own QPointer because the dispatcher may call it after this
        // connection is gone.
        CommandDispatcher::ProgressSink progress = [target](const QJsonObject& data, const QString& text) {
            if (target) target->m_channel->send(ControlProtocol::encodeProgress({data, text}));
        };
        // A client that goes (Ctrl+C) ends what its command still runs.
        CancelToken clientGone;
        const QMetaObject::Connection watch = connect(m_socket, &QLocalSocket::disconnected, this,
                                                      [clientGone]() mutable { clientGone.cancel(); });
        // A client that left before the watch was connected would never fire the signal, so the
        // token is cancelled at once.
        if (m_socket->state() != QLocalSocket::ConnectedState) clientGone.cancel();
        // Built outside the co_await: GCC 12 destroys a temporary written inside one twice.
        QCoro::Task<CommandResult> answering =
            m_dispatcher.dispatch(received.bytes, std::move(progress), clientGone);
        const CommandResult result = co_await std::move(answering);
        if (!self) co_return;
        // The per-request watch is dropped before the next request, so a later disconnect only
        // reaches the token of the request then running.
        disconnect(watch);
        m_channel->send(ControlProtocol::encodeAnswer(result));
    }
    deleteLater();
}
