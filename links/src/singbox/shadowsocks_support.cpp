#include "singbox/shadowsocks_support.h"

#include "links/text.h"
#include "singbox/engine_support.h"

#include <array>
#include <utility>
#include <vector>

namespace links::singbox {

namespace {

struct Method {
    std::string_view name;
    std::size_t keyBytes; // 2022 methods: the length of every key; 0 for the others
};

// The methods the engine's shadowsocks client knows.
constexpr std::array<Method, 18> kMethods = {{{"none", 0},
                                              {"aes-128-gcm", 0},
                                              {"aes-192-gcm", 0},
                                              {"aes-256-gcm", 0},
                                              {"chacha20-ietf-poly1305", 0},
                                              {"xchacha20-ietf-poly1305", 0},
                                              {"2022-blake3-aes-128-gcm", 16},
                                              {"2022-blake3-aes-256-gcm", 32},
                                              {"2022-blake3-chacha20-poly1305", 32},
                                              {"aes-128-ctr", 0},
                                              {"aes-192-ctr", 0},
                                              {"aes-256-ctr", 0},
                                              {"aes-128-cfb", 0},
                                              {"aes-192-cfb", 0},
                                              {"aes-256-cfb", 0},
                                              {"rc4-md5", 0},
                                              {"chacha20-ietf", 0},
                                              {"xchacha20", 0}}};

const Method* methodOf(const ShareLink& link) {
    if (link.method())
        for (const Method& method : kMethods)
            if (equalsIgnoreCaseAscii(*link.method(), method.name)) return &method;
    return nullptr;
}

// Calls onKey for every key of a 2022 password ("iPSK:uPSK" carries identity keys).
template <class F> void forEachKey(std::string_view password, F&& onKey) {
    while (true) {
        const std::size_t colon = password.find(':');
        onKey(password.substr(0, colon));
        if (colon == std::string_view::npos) return;
        password.remove_prefix(colon + 1);
    }
}

bool keysValid(const Method& method, std::string_view password) {
    std::size_t count = 0;
    bool valid = true;
    forEachKey(password, [&](std::string_view key) {
        ++count;
        const auto bytes = readBase64(key);
        valid = valid && bytes && bytes->size() == method.keyBytes;
    });
    // The chacha20 method has no identity headers: exactly one key.
    return valid && (count == 1 || method.name != "2022-blake3-chacha20-poly1305");
}

using PluginOptions = std::vector<std::pair<std::string, std::string>>;

// Reads the next field up to an unescaped byte of `ends` ("\" escapes any byte), as the
// engine's SIP003 reader does; false on a trailing "\".
bool readField(std::string_view text, std::size_t& i, std::string_view ends, std::string& out) {
    out.clear();
    for (; i < text.size(); ++i) {
        char c = text[i];
        if (ends.find(c) != std::string_view::npos) break;
        if (c == '\\') {
            if (++i == text.size()) return false;
            c = text[i];
        }
        out.push_back(c);
    }
    return true;
}

// SIP003 options "k=v;flag;k2=v2": a key without "=" stands for "1"; an empty key fails.
std::optional<PluginOptions> readPluginOptions(std::string_view text) {
    PluginOptions out;
    std::size_t i = 0;
    while (i < text.size()) {
        std::string key, value = "1";
        if (!readField(text, i, "=;", key) || key.empty()) return std::nullopt;
        if (i < text.size() && text[i] == '=') {
            ++i;
            if (!readField(text, i, ";", value)) return std::nullopt;
        }
        out.emplace_back(std::move(key), std::move(value));
        ++i; // the ";"
    }
    return out;
}

// The first value of a key, as the engine looks options up.
const std::string* option(const PluginOptions& options, std::string_view key) {
    for (const auto& [name, value] : options)
        if (name == key) return &value;
    return nullptr;
}

// Go's strconv.Atoi: an optional sign and decimal digits that fit in 64 bits.
bool isGoInt(std::string_view text) {
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) text.remove_prefix(1);
    return !text.empty() && text.size() <= 18 &&
           text.find_first_not_of("0123456789") == std::string_view::npos;
}

std::optional<std::string> pluginReason(const ShareLink& link) {
    const auto name = shadowsocksPlugin(link);
    if (!name) return "unsupported plugin";
    const auto options = readPluginOptions(link.pluginOptions().value_or(""));
    if (!options) return "invalid plugin options";
    if (*name == "obfs-local") {
        const std::string* mode = option(*options, "obfs");
        if (mode && *mode != "http" && *mode != "tls") return "invalid plugin options";
        return std::nullopt;
    }
    // v2ray-plugin. Its certificate options name a file on this machine or replace the
    // trust store with text from the link.
    if (option(*options, "cert") || option(*options, "certRaw")) return "plugin certificate options";
    const std::string* mode = option(*options, "mode");
    if (!mode || *mode == "websocket") {
        const std::string* mux = option(*options, "mux");
        if (mux && !isGoInt(*mux)) return "invalid plugin options";
        return std::nullopt;
    }
    // QUIC is TLS by nature; the engine builds it only with the "tls" flag.
    if (*mode == "quic" && option(*options, "tls")) return std::nullopt;
    return "invalid plugin options";
}

} // namespace

std::optional<std::string> shadowsocksReason(const ShareLink& link) {
    if (!link.method() || link.method()->empty()) return "missing method";
    const Method* method = methodOf(link);
    if (!method) return "unsupported method";
    const std::string_view password = link.credential() ? std::string_view(*link.credential()) : "";
    if (method->name != "none" && password.empty()) return "missing password";
    if (method->keyBytes > 0 && !keysValid(*method, password)) return "invalid 2022 key";
    if (link.plugin() || link.pluginOptions()) return pluginReason(link);
    return std::nullopt;
}

std::string_view shadowsocksMethod(const ShareLink& link) {
    const Method* method = methodOf(link);
    if (method) return method->name;
    return link.method() ? std::string_view(*link.method()) : std::string_view();
}

std::string shadowsocksPassword(const ShareLink& link) {
    const std::string_view password = link.credential() ? std::string_view(*link.credential()) : "";
    const Method* method = methodOf(link);
    if (!method || method->keyBytes == 0) return std::string(password);
    std::string out;
    forEachKey(password, [&out](std::string_view key) {
        if (!out.empty()) out.push_back(':');
        const auto bytes = readBase64(key);
        out += bytes ? writeBase64(*bytes, false) : std::string(key);
    });
    return out;
}

std::optional<std::string_view> shadowsocksPlugin(const ShareLink& link) {
    if (!link.plugin()) return std::nullopt;
    const std::string& name = *link.plugin();
    if (name == "obfs-local" || name == "simple-obfs") return "obfs-local";
    if (name == "v2ray-plugin") return "v2ray-plugin";
    return std::nullopt;
}

} // namespace links::singbox
