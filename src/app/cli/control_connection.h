#pragma once

#include <QObject>

#include <qcoro/qcorotask.h>

class CommandDispatcher;
class LineChannel;
class QLocalSocket;

// One client of the control socket: its requests are answered one after another,
// in order. A line over the size cap gets an answer and ends the connection.
// Deletes itself (and its socket) when the client goes.
class ControlConnection : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ControlConnection)
public:
    // Takes `socket` over.
    ControlConnection(QLocalSocket* socket, CommandDispatcher& dispatcher, QObject* parent = nullptr);

private:
    QCoro::Task<> serve();

    QLocalSocket* m_socket;
    LineChannel* m_channel;
    CommandDispatcher& m_dispatcher;
};
