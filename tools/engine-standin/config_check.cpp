#include "config_check.h"

#include <QHostAddress>
#include <QSet>

#include <nlohmann/json.hpp>

#include <vector>

namespace engine_standin {

namespace {

using nlohmann::json;
using Stage = ConfigProblem::Stage;

// Wrapping ConfigProblem in its own type lets check tell these refusals apart from nlohmann's
// exceptions.
struct Refusal {
    ConfigProblem problem;
};

// The third field stays empty here; only the missing domain resolver refusal fills it, with an
// environment variable name.
[[noreturn]] void refuse(const QString& reason, Stage stage = Stage::decode) {
    throw Refusal{{stage, reason, {}}};
}

QString qs(const std::string& text) {
    return QString::fromStdString(text);
}

// Returns a reference into `object`; absence is refused at the decode stage.
const json& member(const json& object, const char* key, const QString& where) {
    const auto it = object.find(key);
    if (it == object.end()) refuse(where + ": missing " + key);
    return *it;
}

// An optional missing key and an empty string both give an empty QString, so callers treat them
// alike. A present value that is not a string is refused even when the key is optional.
QString text(const json& object, const char* key, const QString& where, bool required = true) {
    const auto it = object.find(key);
    if (it == object.end()) {
        if (required) refuse(where + ": missing " + key);
        return {};
    }
    if (!it->is_string()) refuse(where + "." + key + ": expected a string");
    return qs(it->get<std::string>());
}

// The message always starts with "json:", whatever part of the document is being checked.
void onlyKnownKeys(const json& object, const QSet<QString>& known) {
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (!known.contains(qs(it.key()))) refuse("json: unknown field \"" + qs(it.key()) + "\"");
    }
}

// Go's net.isDomainName, which the engine uses to tell a host name from an address: an
// IPv4 address is all digits and dots, an IPv6 one has colons.
bool isDomainName(const QString& name) {
    // "." alone counts as a name.
    if (name == QLatin1String(".")) return true;
    const qsizetype length = name.size();
    // At most 253 characters, or 254 when the last one is a dot.
    if (length == 0 || length > 254 || (length == 254 && !name.endsWith(QLatin1Char('.')))) return false;
    // Starting from '.' makes a leading '-' fail at once, as in "-a.com".
    QChar last = QLatin1Char('.');
    bool nonNumeric = false;
    int partLength = 0;
    for (const QChar c : name) {
        if ((c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
            (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) || c == QLatin1Char('_')) {
            nonNumeric = true;
            ++partLength;
        } else if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) {
            ++partLength;
        } else if (c == QLatin1Char('-')) {
            if (last == QLatin1Char('.')) return false;
            ++partLength;
            nonNumeric = true;
        } else if (c == QLatin1Char('.')) {
            // The partLength == 0 test catches an empty label, as in "a..b" or ".a"; a label over
            // 63 characters is refused here or at the end.
            if (last == QLatin1Char('.') || last == QLatin1Char('-') || partLength > 63 || partLength == 0)
                return false;
            partLength = 0;
        } else {
            return false;
        }
        last = c;
    }
    return last != QLatin1Char('-') && partLength <= 63 && nonNumeric;
}

// The dial fields every dialing object shares; a direct outbound with none of them set is
// "empty".
const QSet<QString>& dialFields() {
    // Built once on first use and shared by dialIsEmpty and dnsServerKeys.
    static const QSet<QString> fields{"detour",
                                      "bind_interface",
                                      "inet4_bind_address",
                                      "inet6_bind_address",
                                      "bind_address_no_port",
                                      "protect_path",
                                      "routing_mark",
                                      "reuse_addr",
                                      "netns",
                                      "connect_timeout",
                                      "tcp_fast_open",
                                      "tcp_multi_path",
                                      "disable_tcp_keep_alive",
                                      "tcp_keep_alive",
                                      "tcp_keep_alive_interval",
                                      "udp_fragment",
                                      "domain_resolver",
                                      "network_strategy",
                                      "network_type",
                                      "fallback_network_type",
                                      "fallback_delay",
                                      "domain_strategy"};
    return fields;
}

// Keys outside the dial fields and null values are skipped. udp_fragment counts as set whatever
// its value, even false. Other fields count as unset when false, "", 0 or an empty array or
// object, so {"routing_mark":0} is empty and {"routing_mark":1} is not.
bool dialIsEmpty(const json& object) {
    for (auto it = object.begin(); it != object.end(); ++it) {
        const QString key = qs(it.key());
        if (!dialFields().contains(key) || it->is_null()) continue;
        if (key == QLatin1String("udp_fragment")) return false;
        const json& value = *it;
        const bool unset = value == false || value == "" || value == 0 ||
                           ((value.is_array() || value.is_object()) && value.empty());
        if (!unset) return false;
    }
    return true;
}

// A domain_resolver: a DNS server's tag, or an object naming it in "server".
QString resolverTag(const json& object, const char* key, const QString& where) {
    // A missing or null value gives an empty tag, and a string is returned as it is, even when
    // empty; only an object must name a non-empty server.
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return {};
    if (it->is_string()) return qs(it->get<std::string>());
    if (!it->is_object()) refuse(where + "." + key + ": expected a DNS server tag or an object");
    QString server = text(*it, "server", where + "." + key, false);
    if (server.isEmpty()) refuse("empty domain_resolver.server");
    return server;
}

// `object` points into the parsed document; `tag` is empty for an untagged DNS server.
struct Tagged {
    QString type;
    QString tag;
    const json* object = nullptr;
};

// The tagged parts that refer to each other by tag.
struct Tags {
    std::vector<Tagged> dnsServers;
    std::vector<Tagged> outbounds; // and endpoints
};

// Linear search returning the first match, or null.
const Tagged* findTag(const std::vector<Tagged>& items, const QString& tag) {
    for (const Tagged& item : items) {
        if (item.tag == tag) return &item;
    }
    return nullptr;
}

// Unknown keys are refused before missing ones. QSet order is unspecified, so when several keys
// are missing, which one gets named is not fixed.
void checkTopLevel(const json& document) {
    static const QSet<QString> required{"log", "dns", "inbounds", "outbounds", "route", "experimental"};
    static const QSet<QString> optional{"endpoints"};
    for (auto it = document.begin(); it != document.end(); ++it) {
        const QString key = qs(it.key());
        if (!required.contains(key) && !optional.contains(key)) refuse("json: unknown field \"" + key + "\"");
    }
    for (const QString& key : required) {
        if (!document.contains(key.toStdString())) refuse("missing top-level key \"" + key + "\"");
    }
}

// Only the level is checked; other log keys pass unchecked.
void checkLog(const json& log) {
    if (!log.is_object()) refuse("log: expected an object");
    static const QSet<QString> levels{"trace", "debug", "info", "warn", "error", "fatal", "panic"};
    const QString level = text(log, "level", "log", false);
    if (!level.isEmpty() && !levels.contains(level)) refuse("log.level: unknown level " + level);
}

// The keys each kind of DNS server takes besides "type" and "tag".
QSet<QString> dnsServerKeys(const QString& type) {
    // Each wider set builds on the narrower one, so https and h3 take everything tls takes plus
    // path, method and headers.
    static const QSet<QString> remote = dialFields() + QSet<QString>{"server", "server_port"};
    static const QSet<QString> withTls = remote + QSet<QString>{"tls"};
    static const QSet<QString> overHttp = withTls + QSet<QString>{"path", "method", "headers"};
    if (type == QLatin1String("udp") || type == QLatin1String("tcp")) return remote;
    if (type == QLatin1String("tls") || type == QLatin1String("quic")) return withTls;
    if (type == QLatin1String("https") || type == QLatin1String("h3")) return overHttp;
    if (type == QLatin1String("local")) return dialFields() + QSet<QString>{"prefer_go"};
    if (type == QLatin1String("dhcp")) return dialFields() + QSet<QString>{"prefer_go", "interface"};
    // hosts, fakeip, resolved and tailscale take no dial fields, so a detour on them is refused as
    // an unknown field.
    if (type == QLatin1String("hosts")) return {"path", "predefined"};
    if (type == QLatin1String("fakeip")) return {"inet4_range", "inet6_range"};
    if (type == QLatin1String("resolved") || type == QLatin1String("tailscale"))
        return {type == QLatin1String("resolved") ? "service" : "endpoint", "accept_default_resolvers"};
    // refuse never returns, so no value is needed after it.
    refuse("unknown transport type: " + type);
}

bool isRemoteDnsType(const QString& type) {
    static const QSet<QString> remote{"udp", "tcp", "tls", "quic", "https", "h3"};
    return remote.contains(type);
}

std::vector<Tagged> checkDns(const json& dns) {
    if (!dns.is_object()) refuse("dns: expected an object");
    onlyKnownKeys(dns, {"servers", "rules", "final", "reverse_mapping", "strategy", "disable_cache",
                        "disable_expire", "independent_cache", "cache_capacity", "client_subnet"});
    static const QSet<QString> strategies{"",          "as_is",    "prefer_ipv4", "prefer_ipv6",
                                          "ipv4_only", "ipv6_only"};
    // A missing strategy reads as "", which is in the set.
    const QString strategy = text(dns, "strategy", "dns", false);
    if (!strategies.contains(strategy)) refuse("dns.strategy: unknown domain strategy: " + strategy);

    const json& servers = member(dns, "servers", "dns");
    if (!servers.is_array() || servers.empty()) refuse("dns.servers: expected a non-empty array");
    std::vector<Tagged> tagged;
    for (const json& server : servers) {
        if (!server.is_object()) refuse("dns.servers: expected objects");
        const QString type = text(server, "type", "dns.servers[]");
        if (type.isEmpty()) refuse("dns.servers[].type: empty");
        // The known keys depend on the type, so the type must be read first.
        onlyKnownKeys(server, dnsServerKeys(type) + QSet<QString>{"type", "tag"});
        const QString tag = text(server, "tag", "dns.servers[]", false);
        const QString where = "dns.servers[" + tag + "]";
        // Called only so that a non-string detour is refused here; detours are resolved later, in
        // checkDnsReferences.
        text(server, "detour", where, false);
        const QString resolver = resolverTag(server, "domain_resolver", where);
        if (isRemoteDnsType(type)) {
            const QString address = text(server, "server", where, false);
            if (address.isEmpty()) refuse("invalid server address", Stage::create);
            // Its dialer may not use the DNS itself to find its own server.
            if (isDomainName(address) && resolver.isEmpty())
                refuse("missing domain resolver for domain server address", Stage::create);
        }
        // Servers keep document order, and pointers into the `servers` array stay valid while
        // `dns` lives.
        tagged.push_back({type, tag, &server});
    }
    return tagged;
}

// The detours and resolvers of the DNS servers, and the default server.
void checkDnsReferences(const json& dns, const Tags& tags) {
    // This runs after outbounds are collected, so a detour can name any outbound or endpoint; its
    // refusals belong to the start stage.
    const std::vector<Tagged>& servers = tags.dnsServers;
    for (const Tagged& server : servers) {
        const QString detour = text(*server.object, "detour", "dns.servers[]", false);
        if (!detour.isEmpty()) {
            const Tagged* outbound = findTag(tags.outbounds, detour);
            if (!outbound) refuse("outbound detour not found: " + detour, Stage::start);
            // A detour to a direct outbound with no dial fields set is refused.
            if (outbound->type == QLatin1String("direct") && dialIsEmpty(*outbound->object))
                refuse("detour to an empty direct outbound makes no sense", Stage::start);
        }
        const QString resolver = resolverTag(*server.object, "domain_resolver", "dns.servers[]");
        // The resolver must name another DNS server; it is looked up only among DNS server tags.
        if (!resolver.isEmpty() && !findTag(servers, resolver))
            refuse("dependency[" + resolver + "] not found for server[" + server.tag + "]", Stage::start);
    }
    const QString final = text(dns, "final", "dns", false);
    if (!final.isEmpty() && !findTag(servers, final))
        refuse("default DNS server not found: " + final, Stage::start);
}

bool isCidr(const QString& value) {
    return QHostAddress::parseSubnet(value).first.protocol() !=
               QAbstractSocket::UnknownNetworkLayerProtocol &&
           value.contains(QLatin1Char('/'));
}

// Non-tun inbounds still need a string type but are otherwise skipped. The interface name comes
// from the single tun inbound and is empty when it has none.
QString checkInbounds(const json& inbounds) {
    if (!inbounds.is_array()) refuse("inbounds: expected an array");
    QString interfaceName;
    int tuns = 0;
    for (const json& inbound : inbounds) {
        if (!inbound.is_object()) refuse("inbounds: expected objects");
        if (text(inbound, "type", "inbounds[]") != QLatin1String("tun")) continue;
        ++tuns;
        interfaceName = text(inbound, "interface_name", "inbounds[tun]", false);
        const json& address = member(inbound, "address", "inbounds[tun]");
        if (!address.is_array() || address.empty())
            refuse("inbounds[tun].address: expected a non-empty array");
        for (const json& prefix : address) {
            if (!prefix.is_string() || !isCidr(qs(prefix.get<std::string>())))
                refuse("inbounds[tun].address: not an address prefix");
        }
        if (inbound.contains("mtu")) {
            const json& mtu = inbound["mtu"];
            // Only integers from 576 to 65535 pass: 1500 is accepted, and 500 or 1500.5 is
            // refused.
            if (!mtu.is_number_integer() || mtu.get<int>() < 576 || mtu.get<int>() > 65535)
                refuse("inbounds[tun].mtu: out of range");
        }
        for (const char* flag : {"auto_route", "strict_route"}) {
            if (inbound.contains(flag) && !inbound[flag].is_boolean())
                refuse(QString("inbounds[tun].") + flag + ": expected a boolean");
        }
        static const QSet<QString> stacks{"system", "gvisor", "mixed"};
        const QString stack = text(inbound, "stack", "inbounds[tun]", false);
        if (!stack.isEmpty() && !stacks.contains(stack))
            refuse("inbounds[tun].stack: unknown stack " + stack);
    }
    if (tuns != 1) refuse("inbounds: expected exactly one tun inbound, found " + QString::number(tuns));
    return interfaceName;
}

// Endpoints go in first, then outbounds, into one list, so a tag must be unique across both.
std::vector<Tagged> checkOutbounds(const json& document) {
    std::vector<Tagged> outbounds;
    for (const char* list : {"endpoints", "outbounds"}) {
        if (!document.contains(list)) continue;
        const json& items = document[list];
        if (!items.is_array()) refuse(QString(list) + ": expected an array");
        for (const json& item : items) {
            if (!item.is_object()) refuse(QString(list) + ": expected objects");
            const QString type = text(item, "type", list);
            if (type.isEmpty()) refuse(QString(list) + "[].type: empty");
            const QString tag = text(item, "tag", list);
            if (tag.isEmpty()) refuse(QString(list) + "[].tag: empty");
            if (findTag(outbounds, tag)) refuse("duplicate outbound/endpoint tag: " + tag, Stage::start);
            text(item, "detour", list, false);
            // Any detour key on a direct outbound is refused, even "" (null was already refused by
            // the text call above).
            if (type == QLatin1String("direct") && item.contains("detour"))
                refuse("`detour` is not supported in direct context", Stage::create);
            outbounds.push_back({type, tag, &item});
        }
    }
    // A second pass, so that a detour may name an item that comes later in the document.
    for (const Tagged& outbound : outbounds) {
        const QString detour = text(*outbound.object, "detour", "outbounds[]", false);
        if (detour.isEmpty()) continue;
        const Tagged* target = findTag(outbounds, detour);
        if (!target)
            refuse("dependency[" + detour + "] not found for outbound[" + outbound.tag + "]", Stage::start);
        if (target->type == QLatin1String("direct") && dialIsEmpty(*target->object))
            refuse("detour to an empty direct outbound makes no sense", Stage::start);
    }
    return outbounds;
}

// Whether the engine must resolve a host name to dial this outbound's server: always for
// "direct" (it dials destinations by name), for wireguard when a peer is given by name.
bool dialsHostName(const Tagged& outbound) {
    // direct and naive always count. wireguard counts when any peer is not an object, lacks a
    // string address, or has one that is not a literal IP, and not when there is no peers array.
    // Other types count when "server" is a domain name.
    const json& object = *outbound.object;
    if (outbound.type == QLatin1String("direct") || outbound.type == QLatin1String("naive")) return true;
    if (outbound.type == QLatin1String("wireguard")) {
        const auto peers = object.find("peers");
        if (peers == object.end() || !peers->is_array()) return false;
        for (const json& peer : *peers) {
            const auto address = peer.is_object() ? peer.find("address") : peer.end();
            if (address == peer.end() || !address->is_string() ||
                QHostAddress(qs(address->get<std::string>())).isNull())
                return true;
        }
        return false;
    }
    const auto server = object.find("server");
    return server != object.end() && server->is_string() && isDomainName(qs(server->get<std::string>()));
}

// With one DNS server the engine resolves server names with it. With two or more it needs
// the outbound's domain_resolver or route.default_domain_resolver, and 1.13 stops without.
void checkDomainResolvers(const json& route, const Tags& tags, const ConfigCheck::Options& options,
                          AcceptedConfig* accepted) {
    // Each outbound that resolves a host name must have a known own resolver, else a known route
    // default; with fewer than two DNS servers neither is needed. When the deprecated case is
    // allowed, one warning is added and the remaining outbounds go unchecked.
    const std::vector<Tagged>& servers = tags.dnsServers;
    static const QSet<QString> resolvesNothing{"block", "selector", "urltest", "tor"};
    const QString defaultResolver = resolverTag(route, "default_domain_resolver", "route");
    for (const Tagged& outbound : tags.outbounds) {
        if (resolvesNothing.contains(outbound.type) || !dialsHostName(outbound)) continue;
        // wireguard and naive need a resolver even when they dial through a detour.
        const bool resolvesThroughDetour =
            outbound.type == QLatin1String("wireguard") || outbound.type == QLatin1String("naive");
        const QString own =
            resolverTag(*outbound.object, "domain_resolver", "outbounds[" + outbound.tag + "]");
        // A detour dials the server's name itself.
        if (!text(*outbound.object, "detour", "outbounds[]", false).isEmpty() && !resolvesThroughDetour &&
            own.isEmpty())
            continue;
        if (!own.isEmpty()) {
            if (!findTag(servers, own)) refuse("domain resolver not found: " + own, Stage::create);
            continue;
        }
        if (!defaultResolver.isEmpty()) {
            if (!findTag(servers, defaultResolver))
                refuse("default domain resolver not found: " + defaultResolver, Stage::create);
            continue;
        }
        // With one DNS server, a direct outbound without a resolver passes; with two servers the
        // same outbound falls through to the refusals below.
        if (servers.size() < 2) continue;
        const QString missing =
            QStringLiteral("missing `route.default_domain_resolver` or `domain_resolver` in dial fields");
        if (outbound.type == QLatin1String("naive"))
            refuse("missing domain resolver for domain server address", Stage::create);
        // The third field carries the environment variable name along with the message.
        if (!options.allowMissingDomainResolver)
            throw Refusal{
                {Stage::create, missing, QStringLiteral("ENABLE_DEPRECATED_MISSING_DOMAIN_RESOLVER")}};
        accepted->warnings << missing +
                                  " is deprecated in sing-box 1.12.0 and will be removed in sing-box 1.14.0";
        // Returning here stops after the first warning, so later outbounds are never checked.
        return;
    }
}

// final is required. It must first exist among the outbounds (start stage) and then be "proxy", so
// a final of "direct" that exists is refused as not "proxy".
void checkRoute(const json& route, const std::vector<Tagged>& outbounds) {
    if (!route.is_object()) refuse("route: expected an object");
    onlyKnownKeys(route, {"geoip", "geosite", "rules", "rule_set", "final", "find_process",
                          "auto_detect_interface", "override_android_vpn", "default_interface",
                          "default_mark", "default_domain_resolver", "default_network_strategy",
                          "default_network_type", "default_fallback_network_type", "default_fallback_delay"});
    const QString final = text(route, "final", "route");
    if (!findTag(outbounds, final)) refuse("default outbound not found: " + final, Stage::start);
    if (final != QLatin1String("proxy")) refuse("route.final: expected the tag \"proxy\", found " + final);
    if (!route.contains("rules")) return;
    const json& rules = route["rules"];
    if (!rules.is_array()) refuse("route.rules: expected an array");
    static const QSet<QString> actions{"route",         "bypass", "reject", "hijack-dns",
                                       "route-options", "sniff",  "resolve"};
    for (const json& rule : rules) {
        if (!rule.is_object()) refuse("route.rules: expected objects");
        const QString action = text(rule, "action", "route.rules[]", false);
        if (!action.isEmpty() && !actions.contains(action))
            refuse("route.rules[].action: unknown action " + action);
        // A rule without an action is treated as a route rule and needs an existing outbound.
        if (action.isEmpty() || action == QLatin1String("route")) {
            const QString outbound = text(rule, "outbound", "route.rules[]");
            if (!findTag(outbounds, outbound))
                refuse("route.rules[].outbound: outbound not found: " + outbound);
        }
    }
}

// clash_api must be an object inside experimental.
void checkClashApi(const json& experimental, AcceptedConfig* accepted) {
    if (!experimental.is_object()) refuse("experimental: expected an object");
    const json& clash = member(experimental, "clash_api", "experimental");
    if (!clash.is_object()) refuse("experimental.clash_api: expected an object");
    const QString controller = text(clash, "external_controller", "experimental.clash_api");
    const qsizetype colon = controller.lastIndexOf(QLatin1Char(':'));
    bool portOk = false;
    const uint port = colon > 0 ? controller.mid(colon + 1).toUInt(&portOk) : 0;
    const QHostAddress host(colon > 0 ? controller.left(colon) : QString());
    if (!portOk || port == 0 || port > 65535 || host.isNull())
        refuse("experimental.clash_api.external_controller: not host:port: " + controller);
    if (!host.isLoopback())
        refuse("experimental.clash_api.external_controller: not a loopback address: " + controller);
    accepted->clashHost = host.toString();
    accepted->clashPort = quint16(port);
    // A missing secret gives an empty one, which the API server takes as no authorization check.
    accepted->clashSecret = text(clash, "secret", "experimental.clash_api", false);
}

} // namespace

// `problem` is written only on failure and must then be non-null.
std::optional<AcceptedConfig> ConfigCheck::check(const QByteArray& bytes, const Options& options,
                                                 ConfigProblem* problem) {
    try {
        // Parse errors, and type errors in later nlohmann calls, are caught below as decode
        // problems.
        const json document = json::parse(bytes.constData(), bytes.constData() + bytes.size());
        if (!document.is_object()) refuse("expected a JSON object");
        // This must come first, because the lookups below read required keys from a const document
        // and those keys must already be known to exist.
        checkTopLevel(document);
        AcceptedConfig accepted;
        checkLog(document["log"]);
        Tags tags;
        tags.dnsServers = checkDns(document["dns"]);
        accepted.interfaceName = checkInbounds(document["inbounds"]);
        tags.outbounds = checkOutbounds(document);
        // Every outbound and endpoint tag is kept, for the API server's delay lookups.
        for (const Tagged& outbound : tags.outbounds)
            accepted.proxyTags << outbound.tag;
        checkRoute(document["route"], tags.outbounds);
        // Domain resolvers are checked before DNS references, so when both are wrong the resolver
        // problem is the one reported.
        checkDomainResolvers(document["route"], tags, options, &accepted);
        checkDnsReferences(document["dns"], tags);
        checkClashApi(document["experimental"], &accepted);
        return accepted;
    } catch (const json::exception& error) {
        *problem = {Stage::decode, QString::fromUtf8(error.what()), {}};
    } catch (const Refusal& refusal) {
        *problem = refusal.problem;
    }
    // Reached only after a caught exception, with `problem` already filled.
    return std::nullopt;
}

} // namespace engine_standin
