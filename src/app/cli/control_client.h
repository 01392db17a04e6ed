#pragma once

#include "app/cli/command_result.h"
#include "app/cli/control_paths.h"
#include "app/cli/control_protocol.h"

#include <QLocalSocket>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>

class LineChannel;

// The command side of the control socket: reaches the running instance (starting
// `halcyrene --headless` in the background when asked to and none runs), sends one
// request and reads its progress lines and answer.
class ControlClient {
public:
    static constexpr std::chrono::milliseconds kStartWait{10000};

    enum class Reach { connected, noInstance, startFailed };

    // `program` is started with "--headless" when an instance is needed.
    ControlClient(ControlPaths paths, QString program, std::chrono::milliseconds startWait = kStartWait);
    ~ControlClient();
    ControlClient(const ControlClient&) = delete;
    ControlClient& operator=(const ControlClient&) = delete;

    // An instance that is still starting (it holds the lock, its socket is not up
    // yet) is waited for, at most startWait; so is one this call started.
    QCoro::Task<Reach> reach(bool startIfNeeded);

    // The answer; none when the instance went away before answering.
    QCoro::Task<std::optional<CommandResult>>
    send(const ControlProtocol::Request& request,
         std::function<void(const ControlProtocol::Progress&)> onProgress = {});

    // After a stop request: waits until the instance has ended (its lock is free),
    // at most startWait. False when it still runs.
    QCoro::Task<bool> waitUntilGone();

private:
    QCoro::Task<bool> tryConnect();

    ControlPaths m_paths;
    QString m_program;
    std::chrono::milliseconds m_startWait;
    QLocalSocket m_socket;
    LineChannel* m_channel = nullptr;
};
