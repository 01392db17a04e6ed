#include "singbox/engine_support.h"

#include "links/text.h"
#include "share_link/base64_table.h"
#include "share_link/hex_digit.h"
#include "share_link/ip_address.h"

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

// 8-4-4-4-12 hex digits: the form every UUID reader accepts.
bool isUuid(std::string_view text) {
    if (text.size() != 36) return false;
    for (std::size_t i = 0; i < 36; ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? text[i] != '-' : !isHex(text[i])) return false;
    }
    return true;
}

bool isShortId(std::string_view text) {
    if (text.size() > 16 || text.size() % 2 != 0) return false;
    for (char c : text)
        if (!isHex(c)) return false;
    return true;
}

std::string encodeBase64(std::string_view bytes, bool urlSafe) {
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
    return encodeBase64(std::string_view(bytes->data(), bytes->size()), urlSafe);
}

bool isKey32(std::string_view key) {
    return decodeKey32(key).has_value();
}

bool isReservedValid(const std::vector<int>& reserved) {
    if (reserved.size() != 3) return false;
    for (int b : reserved)
        if (b < 0 || b > 255) return false;
    return true;
}

} // namespace

std::optional<std::string> unsupportedReason(const ShareLink& link) {
    const std::string& network = link.network();
    if (network == "xhttp" || network == "splithttp") return "xhttp transport";
    if (network == "kcp") return "kcp transport";

    if (writesReality(link)) {
        if (!isKey32(*link.publicKey())) return "invalid REALITY public key";
        if (link.shortId() && !isShortId(*link.shortId())) return "invalid REALITY short id";
    }

    switch (link.protocol()) {
    case LinkProtocol::vless:
        // The flow is only written for tcp with REALITY; elsewhere it is ignored.
        if (network == "tcp" && link.security() == "reality" && link.flow() && !vlessFlow(link.flow()))
            return "unsupported flow";
        break;
    case LinkProtocol::hysteria2:
        if (link.obfs()) {
            if (*link.obfs() != "salamander") return "unsupported obfs type";
            if (!link.obfsPassword()) return "obfs without password";
        }
        break;
    case LinkProtocol::tuic:
        if (!link.user() || !isUuid(*link.user())) return "user is not a UUID";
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
        if (!link.method() || link.method()->empty()) return "missing method";
        break;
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
    return tlsBased && link.security() == "reality" && link.publicKey().has_value();
}

} // namespace links::singbox
