#pragma once

#include "core/api/api_client.h"

#include <memory>

class ServiceGraph;
struct ApiAuthBindings;

// The Core API's HTTP client as the session uses it: the access token from the
// secure store, refreshes through the bindings' slot (false while it is empty).
std::unique_ptr<ApiClient> makeCoreClient(ApiAuthBindings& bindings,
                                          ApiClient::Settings settings = ApiClient::defaultSettings());

// Registers every long-lived service with its factory and the entries it follows.
void registerServices(ServiceGraph& graph);
