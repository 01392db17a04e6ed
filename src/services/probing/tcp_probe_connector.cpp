#include "services/probing/tcp_probe_connector.h"

#include "core/async/with_timeout.h"

#include <QElapsedTimer>
#include <QTcpSocket>
#include <QTimer>

QCoro::Task<std::optional<int>> TcpProbeConnector::connectTime(QString host, quint16 port,
                                                               std::chrono::milliseconds timeout,
                                                               CancelToken abort) {
    if (abort.isCancelled()) co_return std::nullopt;
    QTcpSocket socket;
    QTimer limit;
    limit.setSingleShot(true);
    hc::detail::RaceSignal ended;
    bool settled = false;
    // Connected, failed, out of time or aborted: whichever comes first ends the wait.
    const auto settle = [&settled, &ended] {
        if (settled) return;
        settled = true;
        emit ended.settled();
    };
    QObject::connect(&socket, &QTcpSocket::connected, &ended, settle);
    QObject::connect(&socket, &QAbstractSocket::errorOccurred, &ended, settle);
    QObject::connect(&limit, &QTimer::timeout, &ended, settle);
    QObject::connect(abort.state(), &CancelTokenState::cancelRequested, &ended, settle);

    QElapsedTimer clock;
    clock.start();
    limit.start(timeout);
    socket.connectToHost(host, port);
    if (!settled) co_await qCoro(&ended, &hc::detail::RaceSignal::settled);
    const qint64 elapsed = clock.elapsed();
    const bool connected = socket.state() == QAbstractSocket::ConnectedState && !abort.isCancelled();
    // Closes at once, and ends a name lookup or handshake still under way.
    socket.abort();
    if (!connected) co_return std::nullopt;
    co_return static_cast<int>(elapsed);
}
