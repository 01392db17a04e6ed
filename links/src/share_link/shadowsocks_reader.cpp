#include "links/link_format_error.h"
#include "links/text.h"
#include "links/uri.h"
#include "share_link/query_reader.h"
#include "share_link/share_link_readers.h"

#include <array>

namespace links {

namespace {

[[noreturn]] void failDecode(std::string_view reason) {
    throw LinkFormatError("could not decode ss:// payload: " + std::string(reason));
}

std::string decodeBase64Text(std::string_view text) {
    auto decoded = readBase64(text);
    if (!decoded) failDecode("invalid Base64");
    if (!isValidUtf8(*decoded)) failDecode("invalid UTF-8");
    return std::move(*decoded);
}

} // namespace

ShareLink ShareLinkReaders::readShadowsocks(std::string_view text) {
    std::string_view rest = text.substr(5); // after "ss://"
    rest = rest.substr(0, rest.find('#'));
    std::optional<std::string_view> query;
    if (const std::size_t question = rest.find('?'); question != std::string_view::npos) {
        query = rest.substr(question + 1);
        rest = rest.substr(0, question);
    }
    if (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
    // SIP002: "plugin" is the plugin's name, then ";" and its options.
    std::array<std::optional<RawValue>, 1> raw;
    if (query && !isValidUtf8(*query)) failDecode("invalid UTF-8");
    if (!readQuery(query, raw, [](std::string_view name) { return name == "plugin" ? 0 : -1; }))
        failDecode("invalid percent-encoding");
    std::optional<std::string> plugin = formValue(raw[0]);

    std::string user;
    std::string address;
    const std::size_t at = rest.rfind('@');
    if (at == std::string_view::npos || at == 0) {
        // Legacy form: Base64 of method:password@host:port.
        const std::string decoded = decodeBase64Text(rest);
        const std::size_t lastAt = decoded.rfind('@');
        if (lastAt == std::string::npos) throw LinkFormatError("shadowsocks link missing host");
        user = decoded.substr(0, lastAt);
        address = decoded.substr(lastAt + 1);
    } else {
        const std::string_view userPart = rest.substr(0, at);
        address = rest.substr(at + 1);
        auto decoded = readBase64(userPart);
        if (decoded && isValidUtf8(*decoded) && decoded->find(':') != std::string::npos)
            user = std::move(*decoded);
        else if (!percentDecode(userPart, user, false))
            failDecode("invalid percent-encoding");
    }

    const std::size_t colon = user.find(':');
    if (colon == std::string::npos) throw LinkFormatError("shadowsocks link missing method:password");

    const std::string uriText = "ss://" + address;
    std::string_view uriError;
    auto uri = readUri(uriText, &uriError);
    if (!uri) throw LinkFormatError(std::string(uriError));
    if (uri->host.empty()) throw LinkFormatError("shadowsocks link missing host");

    ShareLink link;
    link.protocol_ = LinkProtocol::shadowsocks;
    link.method_ = user.substr(0, colon);
    link.credential_ = user.substr(colon + 1);
    link.server_ = std::move(uri->host);
    link.serverPort_ = uri->port.value_or(8388);
    if (plugin) {
        const std::size_t semicolon = plugin->find(';');
        if (semicolon != std::string::npos) {
            if (semicolon + 1 < plugin->size()) link.pluginOptions_ = plugin->substr(semicolon + 1);
            plugin->resize(semicolon);
        }
        if (!plugin->empty()) link.plugin_ = std::move(plugin);
    }
    return link;
}

} // namespace links
