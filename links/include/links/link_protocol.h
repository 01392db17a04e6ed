#pragma once

#include <string>
#include <string_view>

namespace links {

// The proxy protocols a share link can describe, in their fixed order.
enum class LinkProtocol { vless, vmess, trojan, shadowsocks, hysteria2, tuic, wireguard, socks, http };

// "vless", "shadowsocks", ...
std::string_view memberName(LinkProtocol protocol);
// "LinkProtocol.vless"
std::string toString(LinkProtocol protocol);

} // namespace links
