#pragma once

// A probe connector whose answers are scripted per host: a connect time after that
// long, a refusal, or no answer until the time-out. It honours aborts at once and
// counts what it was asked, so tests and the prober benchmark need no real network.

#include "core/async/with_timeout.h"
#include "services/probing/probe_connector.h"

#include <QHash>
#include <QTimer>

#include <algorithm>

class ScriptedProbeConnector : public ProbeConnector {
public:
    struct Answer {
        // Answered after this long; none: never (the attempt runs to its time-out).
        std::optional<std::chrono::milliseconds> after;
        bool refused = false;
    };

    QHash<QString, Answer> script;
    QStringList calls; // "host:port", in order
    int running = 0;
    int mostRunning = 0;
    int aborted = 0;
    QList<std::chrono::milliseconds> timeouts;

    QCoro::Task<std::optional<int>> connectTime(QString host, quint16 port, std::chrono::milliseconds timeout,
                                                CancelToken abort) override {
        calls << host + QLatin1Char(':') + QString::number(port);
        timeouts << timeout;
        const Answer answer = script.value(host, Answer{std::chrono::milliseconds(0)});
        if (abort.isCancelled()) co_return std::nullopt;
        ++running;
        mostRunning = std::max(mostRunning, running);
        QTimer timer;
        timer.setSingleShot(true);
        timer.start(answer.after ? std::min(*answer.after, timeout) : timeout);
        hc::detail::RaceSignal ended;
        QObject::connect(&timer, &QTimer::timeout, &ended, &hc::detail::RaceSignal::settled);
        QObject::connect(abort.state(), &CancelTokenState::cancelRequested, &ended,
                         &hc::detail::RaceSignal::settled);
        co_await qCoro(&ended, &hc::detail::RaceSignal::settled);
        --running;
        if (abort.isCancelled()) {
            ++aborted;
            co_return std::nullopt;
        }
        if (!answer.after || *answer.after > timeout || answer.refused) co_return std::nullopt;
        // The scripted time, so rankings do not depend on the machine's load.
        co_return static_cast<int>(answer.after->count());
    }
};
