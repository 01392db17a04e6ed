#include "links/link_format_error.h"
#include "links/text.h"
#include "links/uri.h"
#include "share_link/link_values.h"
#include "share_link/query_reader.h"
#include "share_link/share_link_readers.h"

#include <algorithm>
#include <array>

namespace links {

namespace {

// vless, trojan and hysteria2 parameters, in slot order.
enum UriParam {
    pType,
    pSecurity,
    pSni,
    pPeer,
    pFp,
    pPbk,
    pSid,
    pFlow,
    pAlpn,
    pPath,
    pHost,
    pServiceName,
    pInsecure,
    pAllowInsecure,
    pObfs,
    pObfsPassword,
    pMport,
    pPinSha256,
    kUriParamCount
};
constexpr std::array<std::string_view, kUriParamCount> kUriParams = {
    "type",     "security",      "sni",  "peer",          "fp",    "pbk",
    "sid",      "flow",          "alpn", "path",          "host",  "serviceName",
    "insecure", "allowInsecure", "obfs", "obfs-password", "mport", "pinSHA256"};

enum TuicParam { tSni, tAlpn, tCongestion, tUdpRelay, tAllowInsecure, tInsecure, kTuicParamCount };
constexpr std::array<std::string_view, kTuicParamCount> kTuicParams = {
    "sni", "alpn", "congestion_control", "udp_relay_mode", "allow_insecure", "insecure"};

enum WireguardParam {
    wPublickey,
    wPublicKey,
    wAddress,
    wIp,
    wReserved,
    wPresharedkey,
    wPsk,
    wMtu,
    kWireguardParamCount
};
constexpr std::array<std::string_view, kWireguardParamCount> kWireguardParams = {
    "publickey", "publicKey", "address", "ip", "reserved", "presharedkey", "psk", "mtu"};

template <std::size_t N> using RawSlots = std::array<std::optional<RawValue>, N>;

template <class T> std::optional<T> firstOf(std::optional<T> a, std::optional<T> b) {
    return a ? std::move(a) : std::move(b);
}

// The parts of a link whose user part and host are both required.
template <std::size_t N> struct UserPartLink {
    Uri uri;
    std::string userPart; // percent-decoded
    RawSlots<N> raw;
};

// `missing` when the user part or host is absent; `malformed` (by default the same)
// when the text can't be read.
template <std::size_t N>
UserPartLink<N> readWithUserPart(std::string_view text, const std::array<std::string_view, N>& params,
                                 const char* missing, const char* malformed = nullptr) {
    if (!malformed) malformed = missing;
    auto uri = readUri(text);
    if (!uri) throw LinkFormatError(malformed);
    if (uri->host.empty() || uri->userInfo.empty()) throw LinkFormatError(missing);
    UserPartLink<N> out{std::move(*uri), {}, {}};
    if (!percentDecode(out.uri.userInfo, out.userPart, false) ||
        !readQuery(out.uri.query, out.raw, [&params](std::string_view name) { return slotIn(params, name); }))
        throw LinkFormatError(malformed);
    return out;
}

// A user-info of the form user[:password], split at its first ":" before decoding, so
// that an escaped ":" (%3A) stays inside its half. False when a half is not UTF-8.
bool splitUserInfo(std::string_view raw, std::string& user, std::optional<std::string>& password) {
    const std::size_t colon = raw.find(':');
    if (!percentDecode(raw.substr(0, colon), user, false)) return false;
    if (colon == std::string_view::npos) return true;
    std::string rest;
    if (!percentDecode(raw.substr(colon + 1), rest, false)) return false;
    password = std::move(rest);
    return true;
}

} // namespace

ShareLink ShareLinkReaders::readUriLink(std::string_view text, LinkProtocol protocol) {
    auto [uri, credential, raw] = readWithUserPart(
        text, kUriParams, "share link is missing credentials or host", "malformed share link");

    ShareLink link;
    link.protocol_ = protocol;
    link.credential_ = std::move(credential);
    link.server_ = std::move(uri.host);
    link.serverPort_ = uri.port.value_or(443);

    if (auto type = formValue(raw[pType])) link.network_ = std::move(*type);
    switch (protocol) {
    case LinkProtocol::hysteria2:
        link.security_ = "tls";
        break;
    case LinkProtocol::trojan:
        link.security_ = firstOf(formValue(raw[pSecurity]), std::optional<std::string>("tls"));
        break;
    default:
        link.security_ = formValue(raw[pSecurity]);
    }
    link.sni_ = firstOf(formValue(raw[pSni]), formValue(raw[pPeer]));
    link.fingerprint_ = formValue(raw[pFp]);
    link.publicKey_ = formValue(raw[pPbk]);
    link.shortId_ = formValue(raw[pSid]);
    link.flow_ = formValue(raw[pFlow]);
    link.alpn_ = formValue(raw[pAlpn]);
    link.path_ = formValue(raw[pPath]);
    link.host_ = formValue(raw[pHost]);
    link.serviceName_ = formValue(raw[pServiceName]);
    link.insecure_ = truthy(raw[pInsecure]) || truthy(raw[pAllowInsecure]);
    link.obfs_ = formValue(raw[pObfs]);
    link.obfsPassword_ = formValue(raw[pObfsPassword]);
    if (protocol == LinkProtocol::hysteria2) {
        link.serverPorts_ = portRanges(formValue(raw[pMport]));
        link.pinSha256_ = sha256Hex(formValue(raw[pPinSha256]));
    }
    return link;
}

ShareLink ShareLinkReaders::readTuic(std::string_view text) {
    static constexpr char kMissing[] = "tuic link is missing credentials or host";
    auto [uri, userInfo, raw] = readWithUserPart(text, kTuicParams, kMissing);

    ShareLink link;
    link.protocol_ = LinkProtocol::tuic;
    std::string user;
    if (!splitUserInfo(uri.userInfo, user, link.credential_)) throw LinkFormatError(kMissing);
    link.user_ = std::move(user);
    link.server_ = std::move(uri.host);
    link.serverPort_ = uri.port.value_or(443);
    link.security_ = "tls";
    link.sni_ = formValue(raw[tSni]);
    link.alpn_ = formValue(raw[tAlpn]);
    link.congestionControl_ = formValue(raw[tCongestion]);
    link.udpRelayMode_ = formValue(raw[tUdpRelay]);
    link.insecure_ = truthy(raw[tAllowInsecure]) || truthy(raw[tInsecure]);
    return link;
}

ShareLink ShareLinkReaders::readWireguard(std::string_view text) {
    auto [uri, privateKey, raw] =
        readWithUserPart(text, kWireguardParams, "wireguard link is missing private key or host");

    ShareLink link;
    link.protocol_ = LinkProtocol::wireguard;
    link.peerPublicKey_ = firstOf(formValue(raw[wPublickey]), formValue(raw[wPublicKey]));
    if (!link.peerPublicKey_) throw LinkFormatError("wireguard link is missing publickey");
    link.addresses_ = wireguardAddresses(firstOf(formValue(raw[wAddress]), formValue(raw[wIp])));
    link.reserved_ = reservedBytes(formValue(raw[wReserved]));
    link.server_ = std::move(uri.host);
    link.serverPort_ = uri.port.value_or(51820);
    link.privateKey_ = std::move(privateKey);
    link.preSharedKey_ = firstOf(formValue(raw[wPresharedkey]), formValue(raw[wPsk]));
    if (const auto mtu = formValue(raw[wMtu])) link.mtu_ = readInt(*mtu);
    return link;
}

// NOLINTNEXTLINE(bugprone-easily-swappable-parameters): the link and its lower-cased scheme
ShareLink ShareLinkReaders::readProxy(std::string_view text, std::string_view scheme) {
    static constexpr char kMissing[] = "proxy link is missing host";
    auto uri = readUri(text);
    if (!uri || uri->host.empty()) throw LinkFormatError(kMissing);

    ShareLink link;
    const bool socks = scheme == "socks" || scheme == "socks5";
    link.protocol_ = socks ? LinkProtocol::socks : LinkProtocol::http;
    if (!uri->userInfo.empty()) {
        std::string user;
        if (!splitUserInfo(uri->userInfo, user, link.credential_)) throw LinkFormatError(kMissing);
        // Some clients write "user:password" as Base64; its ":" is plain text once decoded.
        if (!link.credential_) {
            if (auto decoded = readBase64(user); decoded && isValidUtf8(*decoded)) {
                const std::size_t colon = decoded->find(':');
                if (colon != std::string::npos) link.credential_ = decoded->substr(colon + 1);
                decoded->resize(std::min(colon, decoded->size()));
                user = std::move(*decoded);
            }
        }
        link.user_ = std::move(user);
    }
    link.server_ = std::move(uri->host);
    link.serverPort_ = uri->port.value_or(socks ? 1080 : scheme == "https" ? 443 : 8080);
    if (scheme == "https") link.security_ = "tls";
    return link;
}

} // namespace links
