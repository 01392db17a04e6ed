#pragma once

#include "links/link_protocol.h"
#include "links/tunnel_engine.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace links {

struct ShareLinkReaders;

// One proxy share link, read. Immutable; only parse() builds it. Optional texts
// that come from a query parameter or a vmess value are either absent or non-empty.
class ShareLink {
public:
    // Throws LinkFormatError for every rejected link; nothing else on bad input.
    static ShareLink parse(std::string_view text);
    // parse(), with a rejected link giving nothing.
    static std::optional<ShareLink> tryParse(std::string_view text);

    // Why the engine could not run this link, or nothing when it can.
    std::optional<std::string> unsupportedReason(TunnelEngine engine) const;
    bool supportedBy(TunnelEngine engine) const { return !unsupportedReason(engine).has_value(); }

    // The record as one JSON object: field names as members, absent optional fields left out.
    nlohmann::ordered_json toJson() const;

    LinkProtocol protocol() const { return protocol_; }
    const std::string& server() const { return server_; }
    int serverPort() const { return serverPort_; }
    const std::optional<std::string>& credential() const { return credential_; }
    const std::optional<std::string>& user() const { return user_; }
    const std::optional<std::string>& method() const { return method_; }
    // shadowsocks SIP003 plugin: its name and its options as written ("obfs=http;obfs-host=...").
    const std::optional<std::string>& plugin() const { return plugin_; }
    const std::optional<std::string>& pluginOptions() const { return pluginOptions_; }
    const std::string& network() const { return network_; }
    const std::optional<std::string>& security() const { return security_; }
    const std::optional<std::string>& sni() const { return sni_; }
    const std::optional<std::string>& fingerprint() const { return fingerprint_; }
    const std::optional<std::string>& publicKey() const { return publicKey_; }
    const std::optional<std::string>& shortId() const { return shortId_; }
    const std::optional<std::string>& flow() const { return flow_; }
    const std::optional<std::string>& alpn() const { return alpn_; }
    const std::optional<std::string>& path() const { return path_; }
    const std::optional<std::string>& host() const { return host_; }
    const std::optional<std::string>& serviceName() const { return serviceName_; }
    bool insecure() const { return insecure_; }
    const std::optional<std::string>& obfs() const { return obfs_; }
    const std::optional<std::string>& obfsPassword() const { return obfsPassword_; }
    const std::optional<std::string>& serverPorts() const { return serverPorts_; }
    const std::optional<std::string>& pinSha256() const { return pinSha256_; }
    int alterId() const { return alterId_; }
    const std::optional<std::string>& congestionControl() const { return congestionControl_; }
    const std::optional<std::string>& udpRelayMode() const { return udpRelayMode_; }
    const std::optional<std::string>& privateKey() const { return privateKey_; }
    const std::optional<std::string>& peerPublicKey() const { return peerPublicKey_; }
    const std::optional<std::string>& preSharedKey() const { return preSharedKey_; }
    const std::vector<std::string>& addresses() const { return addresses_; }
    const std::optional<int>& mtu() const { return mtu_; }
    const std::optional<std::vector<int>>& reserved() const { return reserved_; }

    bool operator==(const ShareLink&) const = default;

private:
    friend struct ShareLinkReaders;
    ShareLink() = default;

    LinkProtocol protocol_ = LinkProtocol::vless;
    std::string server_;
    int serverPort_ = 0;
    std::optional<std::string> credential_;
    std::optional<std::string> user_;
    std::optional<std::string> method_;
    std::optional<std::string> plugin_;
    std::optional<std::string> pluginOptions_;
    std::string network_ = "tcp";
    std::optional<std::string> security_;
    std::optional<std::string> sni_;
    std::optional<std::string> fingerprint_;
    std::optional<std::string> publicKey_;
    std::optional<std::string> shortId_;
    std::optional<std::string> flow_;
    std::optional<std::string> alpn_;
    std::optional<std::string> path_;
    std::optional<std::string> host_;
    std::optional<std::string> serviceName_;
    bool insecure_ = false;
    std::optional<std::string> obfs_;
    std::optional<std::string> obfsPassword_;
    std::optional<std::string> serverPorts_;
    std::optional<std::string> pinSha256_;
    int alterId_ = 0;
    std::optional<std::string> congestionControl_;
    std::optional<std::string> udpRelayMode_;
    std::optional<std::string> privateKey_;
    std::optional<std::string> peerPublicKey_;
    std::optional<std::string> preSharedKey_;
    std::vector<std::string> addresses_;
    std::optional<int> mtu_;
    std::optional<std::vector<int>> reserved_;
};

} // namespace links
