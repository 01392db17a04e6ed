#pragma once

#include "links/share_link.h"

#include <nlohmann/json.hpp>

namespace links {

// The one object the sing-box engine needs to reach the proxy server: an outbound,
// or for wireguard an endpoint. Its tag is always "proxy".
class SingBoxProxy {
public:
    // Throws UnsupportedByEngineException (engine singBox) when the link has an
    // unsupportedReason; nothing is built then.
    static SingBoxProxy fromLink(const ShareLink& link);

    // Keys in the engine's documented order.
    const nlohmann::ordered_json& outbound() const { return outbound_; }
    // True for wireguard: the object belongs in "endpoints", not "outbounds".
    bool isEndpoint() const { return isEndpoint_; }

private:
    SingBoxProxy(nlohmann::ordered_json outbound, bool isEndpoint)
        : outbound_(std::move(outbound))
        , isEndpoint_(isEndpoint) {}

    nlohmann::ordered_json outbound_;
    bool isEndpoint_;
};

} // namespace links
