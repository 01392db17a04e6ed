#include "links/link_protocol.h"

namespace links {

std::string_view memberName(LinkProtocol protocol) {
    switch (protocol) {
    case LinkProtocol::vless:
        return "vless";
    case LinkProtocol::vmess:
        return "vmess";
    case LinkProtocol::trojan:
        return "trojan";
    case LinkProtocol::shadowsocks:
        return "shadowsocks";
    case LinkProtocol::hysteria2:
        return "hysteria2";
    case LinkProtocol::tuic:
        return "tuic";
    case LinkProtocol::wireguard:
        return "wireguard";
    case LinkProtocol::socks:
        return "socks";
    case LinkProtocol::http:
        return "http";
    }
    return "vless";
}

std::string toString(LinkProtocol protocol) {
    return "LinkProtocol." + std::string(memberName(protocol));
}

} // namespace links
