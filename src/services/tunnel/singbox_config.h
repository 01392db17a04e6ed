#pragma once

#include "services/tunnel/clash_api_endpoint.h"

#include <nlohmann/json_fwd.hpp>

namespace links {
class ShareLink;
}

// The engine's configuration document for a link: a TUN device that captures all
// traffic, DNS over HTTPS, everything routed to the link's proxy, and the Clash API
// on the given loopback address (with its secret when one is set). Keys keep the
// order the engine's documentation uses. Throws links::UnsupportedByEngineException
// when the engine can't run the link; nothing is built then.
nlohmann::ordered_json singBoxConfigFor(const links::ShareLink& link, const ClashApiEndpoint& clashApi = {});
