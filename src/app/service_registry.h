#pragma once

#include "core/api/api_client.h"
#include "services/tunnel/singbox_vpn_adapter.h"

#include <chrono>
#include <memory>

class ServiceGraph;
class TokenStore;
struct ApiAuthBindings;

// The Core API's HTTP client as the session uses it: the access token from the
// token store, refreshes through the bindings' slot (false while it is empty).
std::unique_ptr<ApiClient> makeCoreClient(const TokenStore& tokens, ApiAuthBindings& bindings,
                                          ApiClient::Settings settings = ApiClient::defaultSettings());

// The tunnel adapter (VpnAdapter, one SingBoxVpnAdapter built with `settings`) and the
// resume source it watches; it also watches the graph's ConnectivitySource, which must
// be defined. Tearing the graph down stops a running engine.
void registerTunnelServices(ServiceGraph& graph, SingBoxVpnAdapter::Settings settings = {});

// The adapter's settings from the environment: HALCYRENE_ENGINE names the engine to
// run instead of looking for one (the demo run's stand-in).
SingBoxVpnAdapter::Settings tunnelSettingsFromEnvironment();

// Registers every long-lived service, then each feature's entries.
void registerServices(ServiceGraph& graph);

// At start-up: the PIN records start loading (not awaited) and the lock takes its first
// state, locked when a PIN is set.
void startAppLock(ServiceGraph& graph);

// At exit, before the graph is torn down: a connection still running is disconnected
// and its access grant revoked, within `limit` (a Core that stalls does not hold the
// exit up). Nothing happens when no connection was ever built.
void releaseConnection(ServiceGraph& graph,
                       std::chrono::milliseconds limit = std::chrono::milliseconds(6000));
