#include "links/share_link.h"

#include "links/link_format_error.h"
#include "links/text.h"
#include "share_link/scheme.h"
#include "share_link/share_link_readers.h"
#include "singbox/engine_support.h"

#include <nlohmann/json.hpp>

#include <array>

namespace links {

ShareLink ShareLink::parse(std::string_view input) {
    const std::string_view text = trimSpace(input);
    const std::size_t separator = text.find("://");
    if (separator == std::string_view::npos || separator == 0) throw LinkFormatError("not a share link");
    // The lower-cased text is built only for the error.
    const std::string_view written = text.substr(0, separator);
    std::array<char, 9> buffer;
    const std::string_view scheme = detail::lowerScheme(written, buffer);

    if (scheme == "vless") return ShareLinkReaders::readUriLink(text, LinkProtocol::vless);
    if (scheme == "vmess") return ShareLinkReaders::readVmess(text);
    if (scheme == "trojan") return ShareLinkReaders::readUriLink(text, LinkProtocol::trojan);
    if (scheme == "ss") return ShareLinkReaders::readShadowsocks(text);
    if (scheme == "hysteria2" || scheme == "hy2")
        return ShareLinkReaders::readUriLink(text, LinkProtocol::hysteria2);
    if (scheme == "tuic") return ShareLinkReaders::readTuic(text);
    if (scheme == "wireguard" || scheme == "wg") return ShareLinkReaders::readWireguard(text);
    if (scheme == "socks" || scheme == "socks5" || scheme == "http" || scheme == "https")
        return ShareLinkReaders::readProxy(text, scheme);
    // The error reaches the log: what stands before "://" is named only when it has the
    // form of a scheme, since pasted text there may hold anything, a password included.
    if (!detail::looksLikeScheme(written)) throw LinkFormatError("unsupported share link scheme");
    throw LinkFormatError("unsupported share link scheme: " + toLowerAscii(written));
}

std::optional<ShareLink> ShareLink::tryParse(std::string_view text) {
    try {
        return parse(text);
    } catch (const LinkFormatError&) {
        return std::nullopt;
    }
}

std::optional<std::string> ShareLink::unsupportedReason(TunnelEngine engine) const {
    switch (engine) {
    case TunnelEngine::singBox:
        return singbox::unsupportedReason(*this);
    }
    return std::nullopt;
}

nlohmann::ordered_json ShareLink::toJson() const {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    auto text = [&out](const char* name, const std::optional<std::string>& value) {
        if (value) out[name] = *value;
    };
    out["protocol"] = memberName(protocol_);
    out["server"] = server_;
    out["serverPort"] = serverPort_;
    text("credential", credential_);
    text("user", user_);
    text("method", method_);
    text("plugin", plugin_);
    text("pluginOptions", pluginOptions_);
    out["network"] = network_;
    text("security", security_);
    text("sni", sni_);
    text("fingerprint", fingerprint_);
    text("publicKey", publicKey_);
    text("shortId", shortId_);
    text("flow", flow_);
    text("alpn", alpn_);
    text("path", path_);
    text("host", host_);
    text("serviceName", serviceName_);
    out["insecure"] = insecure_;
    text("obfs", obfs_);
    text("obfsPassword", obfsPassword_);
    text("serverPorts", serverPorts_);
    text("pinSha256", pinSha256_);
    out["alterId"] = alterId_;
    text("congestionControl", congestionControl_);
    text("udpRelayMode", udpRelayMode_);
    text("privateKey", privateKey_);
    text("peerPublicKey", peerPublicKey_);
    text("preSharedKey", preSharedKey_);
    out["addresses"] = addresses_;
    if (mtu_) out["mtu"] = *mtu_;
    if (reserved_) out["reserved"] = *reserved_;
    return out;
}

} // namespace links
