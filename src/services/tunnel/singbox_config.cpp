#include "services/tunnel/singbox_config.h"

#include "links/share_link.h"
#include "links/sing_box_proxy.h"

#include <nlohmann/json.hpp>

using nlohmann::ordered_json;

nlohmann::ordered_json singBoxConfigFor(const links::ShareLink& link, const ClashApiEndpoint& clashApi) {
    const links::SingBoxProxy proxy = links::SingBoxProxy::fromLink(link);

    ordered_json document = ordered_json::object();
    document["log"] = {{"level", "info"}, {"timestamp", true}};
    // The engine dials its own DNS servers directly unless a server names a detour, and
    // route rules don't apply to them: without the detour every name the user looks up
    // would leave outside the tunnel. The proxy server's own name can't be resolved
    // through the proxy, so a second server, the system's resolver, does only that.
    document["dns"] = {
        {"servers", ordered_json::array({
                        {{"type", "https"}, {"tag", "remote"}, {"server", "1.1.1.1"}, {"detour", "proxy"}},
                        {{"type", "local"}, {"tag", "bootstrap"}},
                    })},
        {"final", "remote"},
        {"strategy", "prefer_ipv4"},
    };
    document["inbounds"] = ordered_json::array({{
        {"type", "tun"},
        {"interface_name", "halcyrene"},
        {"address", ordered_json::array({"172.19.0.1/30"})},
        {"mtu", 1400},
        {"auto_route", true},
        {"strict_route", true},
        {"stack", "system"},
    }});
    if (proxy.isEndpoint()) document["endpoints"] = ordered_json::array({proxy.outbound()});
    ordered_json outbounds = ordered_json::array();
    if (!proxy.isEndpoint()) outbounds.push_back(proxy.outbound());
    outbounds.push_back({{"type", "direct"}, {"tag", "direct"}});
    document["outbounds"] = std::move(outbounds);
    document["route"] = {
        // Without these two rules the engine answers no application's DNS query: a
        // query is only handed to its DNS module by a hijack-dns action, and matching
        // "protocol": "dns" needs the connection sniffed first.
        {"rules",
         ordered_json::array({{{"action", "sniff"}}, {{"protocol", "dns"}, {"action", "hijack-dns"}}})},
        {"auto_detect_interface", true},
        {"final", "proxy"},
        // With two DNS servers the engine refuses to start unless the names its outbounds
        // dial have a resolver.
        {"default_domain_resolver", "bootstrap"},
    };
    ordered_json clash = {{"external_controller", clashApi.controller.toStdString()}};
    if (!clashApi.secret.isEmpty()) clash["secret"] = clashApi.secret.toStdString();
    document["experimental"] = {{"clash_api", std::move(clash)}};
    return document;
}
