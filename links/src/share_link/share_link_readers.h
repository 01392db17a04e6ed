#pragma once

#include "links/share_link.h"

#include <string_view>

namespace links {

// One reader per link format; each takes the whole trimmed link text and throws
// LinkFormatError with the message of its format.
struct ShareLinkReaders {
    static ShareLink readUriLink(std::string_view text, LinkProtocol protocol); // vless, trojan, hysteria2
    static ShareLink readTuic(std::string_view text);
    static ShareLink readWireguard(std::string_view text);
    static ShareLink readProxy(std::string_view text, std::string_view scheme); // socks, http
    static ShareLink readVmess(std::string_view text);
    static ShareLink readShadowsocks(std::string_view text);
};

} // namespace links
