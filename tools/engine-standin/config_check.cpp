#include "config_check.h"

#include <QHostAddress>
#include <QSet>

#include <nlohmann/json.hpp>

namespace engine_standin {

namespace {

using nlohmann::json;

struct Refusal {
    QString reason;
};

[[noreturn]] void refuse(const QString& reason) {
    throw Refusal{reason};
}

QString qs(const std::string& text) {
    return QString::fromStdString(text);
}

const json& member(const json& object, const char* key, const QString& where) {
    const auto it = object.find(key);
    if (it == object.end()) refuse(where + ": missing " + key);
    return *it;
}

QString text(const json& object, const char* key, const QString& where, bool required = true) {
    const auto it = object.find(key);
    if (it == object.end()) {
        if (required) refuse(where + ": missing " + key);
        return {};
    }
    if (!it->is_string()) refuse(where + "." + key + ": expected a string");
    return qs(it->get<std::string>());
}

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

void checkLog(const json& log) {
    if (!log.is_object()) refuse("log: expected an object");
    static const QSet<QString> levels{"trace", "debug", "info", "warn", "error", "fatal", "panic"};
    const QString level = text(log, "level", "log", false);
    if (!level.isEmpty() && !levels.contains(level)) refuse("log.level: unknown level " + level);
}

void checkDns(const json& dns) {
    if (!dns.is_object()) refuse("dns: expected an object");
    const json& servers = member(dns, "servers", "dns");
    if (!servers.is_array() || servers.empty()) refuse("dns.servers: expected a non-empty array");
    QSet<QString> tags;
    for (const json& server : servers) {
        if (!server.is_object()) refuse("dns.servers: expected objects");
        if (text(server, "type", "dns.servers[]").isEmpty()) refuse("dns.servers[].type: empty");
        tags.insert(text(server, "tag", "dns.servers[]", false));
    }
    const QString final = text(dns, "final", "dns", false);
    if (!final.isEmpty() && !tags.contains(final)) refuse("dns.final: server not found: " + final);
}

bool isCidr(const QString& value) {
    return QHostAddress::parseSubnet(value).first.protocol() !=
               QAbstractSocket::UnknownNetworkLayerProtocol &&
           value.contains(QLatin1Char('/'));
}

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

QStringList checkTags(const json& document) {
    QStringList tags;
    for (const char* list : {"endpoints", "outbounds"}) {
        if (!document.contains(list)) continue;
        const json& items = document[list];
        if (!items.is_array()) refuse(QString(list) + ": expected an array");
        for (const json& item : items) {
            if (!item.is_object()) refuse(QString(list) + ": expected objects");
            if (text(item, "type", list).isEmpty()) refuse(QString(list) + "[].type: empty");
            const QString tag = text(item, "tag", list);
            if (tag.isEmpty()) refuse(QString(list) + "[].tag: empty");
            if (tags.contains(tag)) refuse("duplicate outbound/endpoint tag: " + tag);
            tags << tag;
        }
    }
    return tags;
}

void checkRoute(const json& route, const QStringList& tags) {
    if (!route.is_object()) refuse("route: expected an object");
    const QString final = text(route, "final", "route");
    if (!tags.contains(final)) refuse("route.final: outbound not found: " + final);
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
        if (action.isEmpty() || action == QLatin1String("route")) {
            const QString outbound = text(rule, "outbound", "route.rules[]");
            if (!tags.contains(outbound)) refuse("route.rules[].outbound: outbound not found: " + outbound);
        }
    }
}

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
    accepted->clashSecret = text(clash, "secret", "experimental.clash_api", false);
}

} // namespace

std::optional<AcceptedConfig> ConfigCheck::check(const QByteArray& bytes, QString* reason) {
    try {
        const json document = json::parse(bytes.constData(), bytes.constData() + bytes.size());
        if (!document.is_object()) refuse("expected a JSON object");
        checkTopLevel(document);
        AcceptedConfig accepted;
        checkLog(document["log"]);
        checkDns(document["dns"]);
        accepted.interfaceName = checkInbounds(document["inbounds"]);
        accepted.proxyTags = checkTags(document);
        checkRoute(document["route"], accepted.proxyTags);
        checkClashApi(document["experimental"], &accepted);
        return accepted;
    } catch (const json::exception& error) {
        *reason = QString::fromUtf8(error.what());
    } catch (const Refusal& refusal) {
        *reason = refusal.reason;
    }
    return std::nullopt;
}

} // namespace engine_standin
