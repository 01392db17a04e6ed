#pragma once

// The client's way to the Core API as the app wires it: bindings, HTTP client over
// the secure store's token, Core API and gateway, pointed at the given endpoints.

#include "app/service_registry.h"
#include "core/api/api_auth_bindings.h"
#include "core/storage/token_store.h"
#include "services/core_api/core_api.h"
#include "services/core_api/core_gateway.h"

#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>

struct CoreClientStack {
    TokenStore tokens;
    ApiAuthBindings bindings;
    std::unique_ptr<ApiClient> client;
    std::unique_ptr<CoreApi> api;
    std::unique_ptr<CoreGateway> gateway;

    // `adjust` changes the settings further before the client is built.
    explicit CoreClientStack(const QList<QUrl>& endpoints, QList<QSslCertificate> trusted = {},
                             const std::function<void(ApiClient::Settings&)>& adjust = {}) {
        using namespace std::chrono_literals;
        ApiClient::Settings settings;
        settings.baseUrls = endpoints;
        settings.attemptLimit = 2000ms;
        settings.backoffStep = 10ms;
        settings.caCertificates = std::move(trusted);
        if (adjust) adjust(settings);
        client = makeCoreClient(tokens, bindings, settings);
        api = std::make_unique<CoreApi>(*client);
        gateway = std::make_unique<CoreGateway>(*api);
    }
};
