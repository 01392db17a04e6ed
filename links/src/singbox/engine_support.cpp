#include "singbox/engine_support.h"

#include "links/text.h"
#include "share_link/base64_table.h"
#include "share_link/hex_digit.h"
#include "share_link/ip_address.h"
#include "singbox/host_names.h"
#include "singbox/shadowsocks_support.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace links::singbox {

namespace {

// The uTLS fingerprint names sing-box 1.12 and 1.13 accept.
constexpr std::array<std::string_view, 15> kFingerprints = {"chrome",
                                                            "firefox",
                                                            "edge",
                                                            "safari",
                                                            "360",
                                                            "qq",
                                                            "ios",
                                                            "android",
                                                            "random",
                                                            "randomized",
                                                            "chrome_psk",
                                                            "chrome_psk_shuffle",
                                                            "chrome_padding_psk_shuffle",
                                                            "chrome_pq",
                                                            "chrome_pq_psk"};

constexpr std::string_view kVision = "xtls-rprx-vision";

using detail::isHex;

bool isShortId(std::string_view text) {
    if (text.size() > 16 || text.size() % 2 != 0) return false;
    for (char c : text)
        if (!isHex(c)) return false;
    return true;
}

using detail::kBase64;

using Key32 = std::array<char, 32>;

// A 32-byte key in the lenient Base64 reading of links, decoded without allocating in
// the usual case (43 characters of either alphabet, with or without its one "=").
std::optional<Key32> decodeKey32(std::string_view key) {
    Key32 out{};
    if (key.find('%') != std::string_view::npos) {
        const auto bytes = readBase64(key);
        if (!bytes || bytes->size() != 32) return std::nullopt;
        std::copy(bytes->begin(), bytes->end(), out.begin());
        return out;
    }
    if (key.size() == 44 && key.back() == '=') key.remove_suffix(1);
    if (key.size() != 43) return std::nullopt;
    std::uint32_t bits = 0;
    int count = 0;
    std::size_t o = 0;
    for (char c : key) {
        const int v = kBase64[static_cast<unsigned char>(c)];
        if (v < 0) return std::nullopt;
        bits = (bits << 6) | static_cast<std::uint32_t>(v);
        count += 6;
        if (count >= 8) {
            count -= 8;
            out[o++] = static_cast<char>((bits >> count) & 0xFF);
        }
    }
    return out;
}

std::optional<std::string> key32(std::string_view key, bool urlSafe) {
    const auto bytes = decodeKey32(key);
    if (!bytes) return std::nullopt;
    return writeBase64(std::string_view(bytes->data(), bytes->size()), urlSafe);
}

bool isKey32(std::string_view key) {
    return decodeKey32(key).has_value();
}

// Every name the builder writes has an ASCII form: the server, the SNI, and the Host of a
// transport that sends one.
bool hostNamesConvert(const ShareLink& link) {
    if (!hasAsciiHostName(link.server())) return false;
    if (link.sni() && !hasAsciiHostName(*link.sni())) return false;
    if (!link.host()) return true;
    switch (transportOf(link.network())) {
    case Transport::ws:
    case Transport::httpUpgrade:
        return hasAsciiHostName(*link.host());
    case Transport::http:
        return asciiHostList(*link.host()).has_value();
    default:
        return true;
    }
}

bool isReservedValid(const std::vector<int>& reserved) {
    if (reserved.size() != 3) return false;
    for (int b : reserved)
        if (b < 0 || b > 255) return false;
    return true;
}

} // namespace

std::string writeBase64(std::string_view bytes, bool urlSafe) {
    static constexpr char kStd[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    static constexpr char kUrl[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    const char* alphabet = urlSafe ? kUrl : kStd;
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t v = (std::uint32_t(static_cast<unsigned char>(bytes[i])) << 16) |
                                (std::uint32_t(static_cast<unsigned char>(bytes[i + 1])) << 8) |
                                static_cast<unsigned char>(bytes[i + 2]);
        out.push_back(alphabet[(v >> 18) & 63]);
        out.push_back(alphabet[(v >> 12) & 63]);
        out.push_back(alphabet[(v >> 6) & 63]);
        out.push_back(alphabet[v & 63]);
    }
    const std::size_t rest = bytes.size() - i;
    if (rest > 0) {
        std::uint32_t v = std::uint32_t(static_cast<unsigned char>(bytes[i])) << 16;
        if (rest == 2) v |= std::uint32_t(static_cast<unsigned char>(bytes[i + 1])) << 8;
        out.push_back(alphabet[(v >> 18) & 63]);
        out.push_back(alphabet[(v >> 12) & 63]);
        if (rest == 2) out.push_back(alphabet[(v >> 6) & 63]);
        if (!urlSafe) out.append(rest == 1 ? "==" : "=");
    }
    return out;
}

std::optional<std::string> unsupportedReason(const ShareLink& link) {
    const std::string& network = link.network();
    if (network == "xhttp" || network == "splithttp") return "xhttp transport";
    if (network == "kcp") return "kcp transport";

    if (!hostNamesConvert(link)) return "invalid international host name";
    // With verification off the pin would be the only check, and the engine cannot apply it.
    if (link.insecure() && link.pinSha256()) return "certificate pin with verification off";

    if (writesReality(link)) {
        if (!isKey32(*link.publicKey())) return "invalid REALITY public key";
        if (link.shortId() && !isShortId(*link.shortId())) return "invalid REALITY short id";
    }

    switch (link.protocol()) {
    case LinkProtocol::vless:
        // The flow is only written for tcp with REALITY; elsewhere it is ignored.
        if (network == "tcp" && securityIs(link, "reality") && link.flow() && !vlessFlow(link.flow()))
            return "unsupported flow";
        break;
    case LinkProtocol::hysteria2:
        if (link.obfs()) {
            if (*link.obfs() != "salamander") return "unsupported obfs type";
            if (!link.obfsPassword()) return "obfs without password";
        }
        break;
    case LinkProtocol::tuic:
        if (!link.user() || !canonicalUuid(*link.user())) return "user is not a UUID";
        break;
    case LinkProtocol::wireguard:
        if (!link.privateKey() || !isKey32(*link.privateKey()) || !link.peerPublicKey() ||
            !isKey32(*link.peerPublicKey()) || (link.preSharedKey() && !isKey32(*link.preSharedKey())))
            return "invalid key";
        for (const std::string& address : link.addresses())
            if (!isIpPrefix(address)) return "invalid address";
        if (link.reserved() && !isReservedValid(*link.reserved())) return "invalid reserved bytes";
        break;
    case LinkProtocol::shadowsocks:
        return shadowsocksReason(link);
    default:
        break;
    }
    return std::nullopt;
}

std::string_view utlsFingerprint(const std::optional<std::string>& fingerprint) {
    if (fingerprint)
        for (std::string_view known : kFingerprints)
            if (equalsIgnoreCaseAscii(*fingerprint, known)) return known;
    return "chrome";
}

std::optional<std::string_view> vlessFlow(const std::optional<std::string>& flow) {
    if (flow && (*flow == kVision || *flow == "xtls-rprx-vision-udp443")) return kVision;
    return std::nullopt;
}

std::optional<std::string> realityPublicKey(std::string_view key) {
    return key32(key, true);
}

std::optional<std::string> wireguardKey(std::string_view key) {
    return key32(key, false);
}

std::optional<std::string_view> tuicCongestionControl(const std::optional<std::string>& value) {
    if (value && (*value == "cubic" || *value == "new_reno" || *value == "bbr"))
        return std::string_view(*value);
    return std::nullopt;
}

bool writesReality(const ShareLink& link) {
    const bool tlsBased = link.protocol() == LinkProtocol::vless || link.protocol() == LinkProtocol::trojan;
    return tlsBased && securityIs(link, "reality") && link.publicKey().has_value();
}

Transport transportOf(const std::string& network) {
    if (network == "ws") return Transport::ws;
    if (network == "grpc") return Transport::grpc;
    if (network == "httpupgrade") return Transport::httpUpgrade;
    if (network == "http" || network == "h2") return Transport::http;
    return Transport::none;
}

bool securityIs(const ShareLink& link, std::string_view word) {
    return link.security() && equalsIgnoreCaseAscii(*link.security(), word);
}

std::optional<std::string> canonicalUuid(std::string_view text) {
    if (text.size() >= 9 && equalsIgnoreCaseAscii(text.substr(0, 9), "urn:uuid:"))
        text.remove_prefix(9);
    else if (text.size() >= 2 && text.front() == '{' && text.back() == '}')
        text = text.substr(1, text.size() - 2);
    std::string out;
    if (text.size() == 36) {
        for (std::size_t i = 0; i < 36; ++i) {
            const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
            if (dash ? text[i] != '-' : !isHex(text[i])) return std::nullopt;
        }
        out.assign(text);
    } else if (text.size() == 32) {
        for (std::size_t i = 0; i < 32; ++i) {
            if (!isHex(text[i])) return std::nullopt;
            if (i == 8 || i == 12 || i == 16 || i == 20) out.push_back('-');
            out.push_back(text[i]);
        }
    } else {
        return std::nullopt;
    }
    return out;
}

} // namespace links::singbox
