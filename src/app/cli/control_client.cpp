/*
 * Implements ControlClient over a QLocalSocket. reach() repeats connect attempts, checks the
 * instance lock, and may start a background headless process, polling every 50 ms until startWait
 * runs out. send() writes one encoded request through a LineChannel built on first use, then reads
 * reply lines until the answer, passing progress replies to a callback. waitUntilGone() polls the
 * lock until it is free.
 */
#include "app/cli/control_client.h"

#include "app/cli/line_channel.h"
#include "platform/background_process.h"
#include "platform/instance_lock.h"

#include <QElapsedTimer>

#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotimer.h>

#include <variant>

using namespace std::chrono_literals;

namespace {
constexpr auto kPollInterval = 50ms;
}

ControlClient::ControlClient(ControlPaths paths, QString program, std::chrono::milliseconds startWait)
    : m_paths(std::move(paths))
    , m_program(std::move(program))
    , m_startWait(startWait) {}

ControlClient::~ControlClient() {
    delete m_channel;
}

QCoro::Task<bool> ControlClient::tryConnect() {
    // abort() drops any earlier attempt, so each try starts from an unconnected socket.
    m_socket.abort();
    m_socket.connectToServer(m_paths.socket());
    // A local connect normally settles at once; a full backlog leaves it connecting.
    while (m_socket.state() == QLocalSocket::ConnectingState) {
        // Waits up to 20 poll intervals (1 s) for each state change; on a timeout the loop breaks
        // and the final state decides.
        if (!co_await qCoro(&m_socket, &QLocalSocket::stateChanged, kPollInterval * 20)) break;
    }
    co_return m_socket.state() == QLocalSocket::ConnectedState;
}

QCoro::Task<ControlClient::Reach> ControlClient::reach(bool startIfNeeded) {
    QElapsedTimer waited;
    waited.start();
    // Holds the value from BackgroundProcess::start; a negative value means nothing has been
    // started yet.
    qint64 started = -1;
    while (true) {
        if (co_await tryConnect()) co_return Reach::connected;
        // A held lock is an instance that is starting, or stopping; a free one is none.
        if (!InstanceLock::isHeld(m_paths.lock())) {
            if (!startIfNeeded) co_return Reach::noInstance;
            // A process this call started that has already ended, while the lock is still free,
            // will not come up.
            if (started >= 0 && BackgroundProcess::hasEnded(started)) co_return Reach::startFailed;
            if (started < 0) started = BackgroundProcess::start(m_program, {QStringLiteral("--headless")});
            if (started < 0) co_return Reach::startFailed;
        }
        // The deadline is checked only after a failed connect. At 50 ms per poll, the default 10 s
        // allows roughly 200 tries, fewer when connects take time.
        if (waited.elapsed() >= m_startWait.count())
            co_return startIfNeeded ? Reach::startFailed : Reach::noInstance;
        co_await QCoro::sleepFor(kPollInterval);
    }
}

QCoro::Task<std::optional<CommandResult>>
ControlClient::send(const ControlProtocol::Request& request,
                    std::function<void(const ControlProtocol::Progress&)> onProgress) {
    // The channel is created on the first send and reused afterwards; its cap limits the size of
    // an answer line.
    if (!m_channel) m_channel = new LineChannel(m_socket, ControlProtocol::kMaxAnswerBytes);
    m_channel->send(ControlProtocol::encodeRequest(request));
    while (true) {
        const LineChannel::Received received = co_await m_channel->next();
        // Anything other than a line (closed, or over the cap) means no answer.
        if (received.kind != LineChannel::Received::Kind::line) co_return std::nullopt;
        const auto reply = ControlProtocol::decodeReply(received.bytes);
        if (!reply) continue; // a line this client does not know; later versions may add kinds
        if (const auto* answer = std::get_if<ControlProtocol::Answer>(&*reply)) co_return answer->result;
        // A decoded reply that is not an answer is progress, since decodeReply yields only those
        // two kinds.
        if (onProgress) onProgress(std::get<ControlProtocol::Progress>(*reply));
    }
}

QCoro::Task<bool> ControlClient::waitUntilGone() {
    QElapsedTimer waited;
    waited.start();
    while (InstanceLock::isHeld(m_paths.lock())) {
        if (waited.elapsed() >= m_startWait.count()) co_return false;
        co_await QCoro::sleepFor(kPollInterval);
    }
    co_return true;
}
