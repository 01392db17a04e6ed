#pragma once

#include "app/cli/command_dispatcher.h"

#include <QObject>
#include <QString>

#include <memory>

class CommandContext;
class CommandTable;
class QLocalServer;

// The instance's control socket. Only connections from this instance's own user
// are served (the kernel's record of the peer, not anything it sends); others get
// one refusal answer and are logged. Requests never reach the log.
class ControlServer : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ControlServer)
public:
    ControlServer(const CommandTable& table, std::shared_ptr<CommandContext> context,
                  QObject* parent = nullptr);
    // Closes the context first, so handlers that wake later touch nothing.
    ~ControlServer() override;

    // Listens at `socketPath`, replacing a socket file left by an instance that
    // died: the caller must hold the instance lock.
    bool listen(const QString& socketPath);
    QString errorString() const;

private:
    void accept();

    std::shared_ptr<CommandContext> m_context;
    CommandDispatcher m_dispatcher;
    QLocalServer* m_server;
};
