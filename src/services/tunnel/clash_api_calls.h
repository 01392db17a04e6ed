#pragma once

#include "services/tunnel/clash_api_endpoint.h"

#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>

// The two calls the client makes to the engine's Clash API, straight to its loopback
// address (never through a proxy: the secret must not leave the machine).

// The tunnel's delay in milliseconds (the "proxy" outbound's delay test), or none when
// the API can't be reached, answers otherwise than 200, or the test fails. The
// engine's test resolves names through the tunnel's own DNS, so a broken DNS fails it.
QCoro::Task<std::optional<int>>
clashTunnelLatency(ClashApiEndpoint endpoint,
                   std::chrono::milliseconds requestLimit = std::chrono::seconds(8));

// Closes every connection the engine holds and resets its network state
// (DELETE /connections): the engine's own reload. True when it answered 204 or 200;
// no answer within `answerLimit` is a failure.
QCoro::Task<bool> clashApiReload(ClashApiEndpoint endpoint,
                                 std::chrono::milliseconds answerLimit = std::chrono::seconds(5));
