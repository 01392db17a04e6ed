/*
 * Turns a parsed share link into one sing-box outbound JSON object tagged "proxy". fromLink first
 * asks unsupportedReason and throws when it gives a reason, then dispatches on the protocol to one
 * builder. Most builders start from head() and share tls() and addTransport(); wireguard writes
 * its own head around a single peer. Builders dereference the optional key results and key fields
 * without checking, so they may only run after that check has passed. All objects are assembled
 * through ObjectBuilder, which keeps members in the order they were added.
 */
#include "links/sing_box_proxy.h"

#include "links/unsupported_by_engine_exception.h"
#include "singbox/engine_support.h"
#include "singbox/host_names.h"
#include "singbox/shadowsocks_support.h"

namespace links {

namespace {

using Json = nlohmann::ordered_json;

// Objects are built by appending members in order; keys are never repeated, so the
// map's look-up on insert is skipped, and capacity is reserved up front.
class ObjectBuilder {
public:
    // json_ starts as an empty object so members() can reference it. Callers count their members
    // for the capacity: vless passes 8 for type, tag, server, server_port, uuid, flow, tls and
    // transport.
    explicit ObjectBuilder(std::size_t capacity)
        : json_(Json::value_t::object) {
        members().reserve(capacity);
    }

    // Appends straight to the ordered member list with no look-up, so a key added twice would
    // appear twice; each builder must add each key at most once.
    ObjectBuilder& add(std::string_view key, Json value) {
        members().emplace_back(std::string(key), std::move(value));
        return *this;
    }
    // Written only when present.
    ObjectBuilder& addOptional(std::string_view key, const std::optional<std::string>& value) {
        if (value) add(key, Json(*value));
        return *this;
    }

    // Leaves the builder moved-from, so it is called once, after the last add.
    Json take() { return std::move(json_); }

private:
    // get_ref needs json_ to hold an object, which the constructor guarantees.
    Json::object_t& members() { return json_.get_ref<Json::object_t&>(); }
    Json json_;
};

// The text of an optional field, or the fallback, without copying it.
std::string_view textOr(const std::optional<std::string>& value, std::string_view fallback) {
    // The view points into the link's field, so it lives only as long as the link.
    return value ? std::string_view(*value) : fallback;
}

// A host name in the ASCII form the engine needs; unsupportedReason has made sure there is one.
std::string ascii(const std::string& name) {
    // If no ASCII form exists, the name is written as given.
    return singbox::asciiHostName(name).value_or(name);
}

// The common head: type, tag, server, server_port.
ObjectBuilder head(std::string_view type, const ShareLink& link, std::size_t capacity) {
    // These four members count toward the caller's capacity.
    ObjectBuilder out(capacity);
    out.add("type", type)
        .add("tag", "proxy")
        .add("server", ascii(link.server()))
        .add("server_port", link.serverPort());
    return out;
}

// QUIC-based protocols (hysteria2, tuic) can't use uTLS: the engine refuses to dial with it.
Json tls(const ShareLink& link, bool quic) {
    const bool reality = singbox::writesReality(link);
    // Room for enabled, server_name, insecure, utls and reality.
    ObjectBuilder out(5);
    out.add("enabled", true);
    if (link.sni()) out.add("server_name", ascii(*link.sni()));
    // Written only when set, so the engine default applies otherwise.
    if (link.insecure()) out.add("insecure", true);
    // REALITY only works through uTLS; without a fingerprint in the link it gets chrome.
    if (!quic && (link.fingerprint() || reality))
        out.add("utls", ObjectBuilder(2)
                            .add("enabled", true)
                            .add("fingerprint", singbox::utlsFingerprint(link.fingerprint()))
                            .take());
    // short_id is left out when the link has none; public_key is converted to the engine's Base64
    // form.
    if (reality) {
        ObjectBuilder realityObject(3);
        realityObject.add("enabled", true)
            .add("public_key", std::move(*singbox::realityPublicKey(*link.publicKey())))
            .addOptional("short_id", link.shortId());
        out.add("reality", realityObject.take());
    }
    return out.take();
}

std::optional<Json> transport(const ShareLink& link) {
    // "http" and "h2" both select the HTTP/2 case.
    switch (singbox::transportOf(link.network())) {
    case singbox::Transport::ws: {
        ObjectBuilder out(3);
        // The path defaults to "/" when the link has none.
        out.add("type", "ws").add("path", textOr(link.path(), "/"));
        if (link.host()) out.add("headers", ObjectBuilder(1).add("Host", ascii(*link.host())).take());
        return out.take();
    }
    case singbox::Transport::grpc:
        // A missing service name is written as an empty string.
        return ObjectBuilder(2)
            .add("type", "grpc")
            .add("service_name", textOr(link.serviceName(), ""))
            .take();
    case singbox::Transport::httpUpgrade: {
        ObjectBuilder out(3);
        out.add("type", "httpupgrade").add("path", textOr(link.path(), "/"));
        if (link.host()) out.add("host", ascii(*link.host()));
        return out.take();
    }
    case singbox::Transport::http: {
        // HTTP/2 over TLS; without TLS the engine speaks HTTP/1.1.
        ObjectBuilder out(3);
        out.add("type", "http");
        // For example, "a.com, b.com ," becomes ["a.com","b.com"]. If a piece has no ASCII form or
        // nothing remains, "host" is omitted.
        if (link.host())
            if (auto hosts = singbox::asciiHostList(*link.host()); hosts && !hosts->empty())
                out.add("host", std::move(*hosts));
        out.add("path", textOr(link.path(), "/"));
        return out.take();
    }
    case singbox::Transport::none:
        break;
    }
    // Transport::none gives no "transport" member at all.
    return std::nullopt;
}

void addTransport(ObjectBuilder& out, const ShareLink& link) {
    if (auto object = transport(link)) out.add("transport", std::move(*object));
}

// A server that says it speaks plain text can never complete a TLS handshake.
bool plainByChoice(const ShareLink& link) {
    return singbox::securityIs(link, "none");
}

Json vless(const ShareLink& link) {
    ObjectBuilder out = head("vless", link, 8);
    out.add("uuid", textOr(link.credential(), ""));
    // flow is written only for tcp with REALITY security, and only when vlessFlow accepts it.
    if (link.network() == "tcp" && singbox::securityIs(link, "reality"))
        if (const auto flow = singbox::vlessFlow(link.flow())) out.add("flow", *flow);
    // vless and trojan get TLS unless security is explicitly "none", so an unset security still
    // means TLS. vmess and http get TLS only when security is "tls".
    if (!plainByChoice(link)) out.add("tls", tls(link, false));
    addTransport(out, link);
    return out.take();
}

Json vmess(const ShareLink& link) {
    ObjectBuilder out = head("vmess", link, 9);
    // The cipher is always "auto", whatever the link says.
    out.add("uuid", textOr(link.credential(), "")).add("security", "auto").add("alter_id", link.alterId());
    if (singbox::securityIs(link, "tls")) out.add("tls", tls(link, false));
    addTransport(out, link);
    return out.take();
}

Json trojan(const ShareLink& link) {
    ObjectBuilder out = head("trojan", link, 7);
    out.add("password", textOr(link.credential(), ""));
    if (!plainByChoice(link)) out.add("tls", tls(link, false));
    addTransport(out, link);
    return out.take();
}

Json shadowsocks(const ShareLink& link) {
    ObjectBuilder out = head("shadowsocks", link, 8);
    // The method uses the engine's spelling, and 2022 keys are rewritten into standard padded
    // Base64.
    out.add("method", singbox::shadowsocksMethod(link)).add("password", singbox::shadowsocksPassword(link));
    if (const auto plugin = singbox::shadowsocksPlugin(link)) {
        out.add("plugin", *plugin);
        // Options are copied as raw text, and only for a recognised plugin; an unrecognised plugin
        // writes neither member.
        if (link.pluginOptions()) out.add("plugin_opts", *link.pluginOptions());
    }
    return out.take();
}

Json hysteria2(const ShareLink& link) {
    ObjectBuilder out = head("hysteria2", link, 9);
    out.add("password", textOr(link.credential(), "")).add("tls", tls(link, true));
    if (link.obfs())
        out.add(
            "obfs",
            ObjectBuilder(2).add("type", *link.obfs()).addOptional("password", link.obfsPassword()).take());
    if (const auto& ports = link.serverPorts()) {
        // Every entry must be a range: a single port N becomes N:N.
        Json list = Json::array();
        // For example, "443,1000-2000" gives ["443:443","1000:2000"]. Only the first dash in an
        // entry becomes a colon.
        std::string_view rest = *ports;
        while (true) {
            const std::size_t comma = rest.find(',');
            const std::string_view entry = rest.substr(0, comma);
            const std::size_t dash = entry.find('-');
            std::string range(entry);
            if (dash == std::string_view::npos)
                range.append(":").append(entry);
            else
                range[dash] = ':';
            list.push_back(std::move(range));
            if (comma == std::string_view::npos) break;
            rest.remove_prefix(comma + 1);
        }
        // The hop interval is fixed at 15s whenever a port list is present.
        out.add("server_ports", std::move(list)).add("hop_interval", "15s");
    }
    return out.take();
}

Json tuic(const ShareLink& link) {
    ObjectBuilder out = head("tuic", link, 9);
    // A user that is not a UUID is written as an empty uuid.
    out.add("uuid", singbox::canonicalUuid(textOr(link.user(), "")).value_or(""))
        .addOptional("password", link.credential());
    // An unknown algorithm would stop the engine; without one it uses its default.
    if (const auto congestion = singbox::tuicCongestionControl(link.congestionControl()))
        out.add("congestion_control", *congestion);
    // udp_relay_mode is passed as written, without checking it.
    out.addOptional("udp_relay_mode", link.udpRelayMode()).add("tls", tls(link, true));
    return out.take();
}

Json socks(const ShareLink& link) {
    ObjectBuilder out = head("socks", link, 6);
    // socks has no TLS or transport, so its capacity is 6.
    out.addOptional("username", link.user()).addOptional("password", link.credential());
    return out.take();
}

Json http(const ShareLink& link) {
    ObjectBuilder out = head("http", link, 7);
    out.addOptional("username", link.user()).addOptional("password", link.credential());
    if (singbox::securityIs(link, "tls")) out.add("tls", tls(link, false));
    return out.take();
}

Json wireguard(const ShareLink& link) {
    // Room for address, port, public_key, pre_shared_key, allowed_ips and reserved.
    ObjectBuilder peer(6);
    peer.add("address", ascii(link.server()))
        .add("port", link.serverPort())
        .add("public_key", std::move(*singbox::wireguardKey(*link.peerPublicKey())));
    if (link.preSharedKey())
        peer.add("pre_shared_key", std::move(*singbox::wireguardKey(*link.preSharedKey())));
    // Sends all IPv4 and IPv6 traffic through the peer.
    peer.add("allowed_ips", Json::array({"0.0.0.0/0", "::/0"}));
    if (link.reserved()) peer.add("reserved", *link.reserved());

    // Room for type, tag, address, private_key, mtu and peers.
    ObjectBuilder out(6);
    out.add("type", "wireguard")
        .add("tag", "proxy")
        .add("address", link.addresses())
        .add("private_key", std::move(*singbox::wireguardKey(*link.privateKey())));
    // The engine reads the MTU as an unsigned number; a value no interface can have is left to its default.
    if (link.mtu() && *link.mtu() >= 1 && *link.mtu() <= 65535) out.add("mtu", *link.mtu());
    Json peers = Json::array();
    peers.push_back(peer.take());
    out.add("peers", std::move(peers));
    return out.take();
}

} // namespace

SingBoxProxy SingBoxProxy::fromLink(const ShareLink& link) {
    // The reason is moved into the exception together with the protocol and the engine.
    if (auto reason = singbox::unsupportedReason(link))
        throw UnsupportedByEngineException(link.protocol(), TunnelEngine::singBox, std::move(reason));
    switch (link.protocol()) {
    case LinkProtocol::vless:
        return SingBoxProxy(vless(link), false);
    case LinkProtocol::vmess:
        return SingBoxProxy(vmess(link), false);
    case LinkProtocol::trojan:
        return SingBoxProxy(trojan(link), false);
    case LinkProtocol::shadowsocks:
        return SingBoxProxy(shadowsocks(link), false);
    case LinkProtocol::hysteria2:
        return SingBoxProxy(hysteria2(link), false);
    case LinkProtocol::tuic:
        return SingBoxProxy(tuic(link), false);
    case LinkProtocol::wireguard:
        return SingBoxProxy(wireguard(link), true);
    case LinkProtocol::socks:
        return SingBoxProxy(socks(link), false);
    case LinkProtocol::http:
        return SingBoxProxy(http(link), false);
    }
    // Reached only for a protocol value outside the listed cases; it gives an empty object.
    return SingBoxProxy(Json::object(), false);
}

} // namespace links
