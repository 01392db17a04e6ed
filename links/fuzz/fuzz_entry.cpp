#include "fuzz_entry.h"

#include "links/link_format_error.h"
#include "links/share_link.h"
#include "links/sing_box_proxy.h"
#include "links/subscription.h"
#include "links/text.h"
#include "links/unsupported_by_engine_exception.h"
#include "links/uri.h"
#include "share_link/json_object_reader.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace links {

namespace {

[[noreturn]] void broken(const char* what) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
}

void check(bool condition, const char* what) {
    if (!condition) broken(what);
}

void parseAndBuild(std::string_view text) {
    std::optional<ShareLink> link;
    try {
        link = ShareLink::parse(text);
    } catch (const LinkFormatError& error) {
        check(std::string_view(error.what()).size() > 0, "empty format error");
        check(!ShareLink::tryParse(text).has_value(), "tryParse disagrees with parse");
        return;
    }
    check(ShareLink::tryParse(text) == link, "tryParse gives another record");
    check(link->serverPort() >= 1 && link->serverPort() <= 65535, "port out of range");
    check(!link->server().empty(), "empty server");
    // Every text in the record must be valid UTF-8: the strict dump throws otherwise.
    const std::string record = link->toJson().dump();
    check(isValidUtf8(record), "record is not UTF-8");

    const auto reason = link->unsupportedReason(TunnelEngine::singBox);
    check(link->supportedBy(TunnelEngine::singBox) == !reason.has_value(), "supportedBy disagrees");
    try {
        const SingBoxProxy proxy = SingBoxProxy::fromLink(*link);
        check(!reason, "built an unsupported link");
        const auto& outbound = proxy.outbound();
        check(outbound.at("tag") == "proxy", "tag is not proxy");
        check(proxy.isEndpoint() == (link->protocol() == LinkProtocol::wireguard), "endpoint flag");
        (void)outbound.dump();
    } catch (const UnsupportedByEngineException& error) {
        check(reason.has_value() && error.reason() == reason, "refusal without the reason");
    }
}

void readers(std::string_view text) {
    if (const auto uri = readUri(text)) {
        check(!uri->port || (*uri->port >= 1 && *uri->port <= 65535), "uri port out of range");
        check(isValidUtf8(uri->host), "uri host is not UTF-8");
    }
    std::string decoded;
    if (percentDecode(text, decoded, true)) check(isValidUtf8(decoded), "percentDecode passed bad UTF-8");
    if (const auto bytes = readBase64(text)) check(bytes->size() <= text.size(), "Base64 grew");
    const std::string_view trimmed = trimSpace(text);
    check(trimmed.size() <= text.size(), "trim grew");

    // The vmess JSON reader must agree with a full JSON parser on what is an object. nlohmann
    // skips a byte-order mark and takes a NUL byte for the end of the input; JSON does neither.
    const bool nlohmannQuirk = (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF") ||
                               text.find('\0') != std::string_view::npos;
    if (isValidUtf8(text) && !nlohmannQuirk) {
        const bool ours = !readJsonObject(text, [](std::string_view, const auto&) {}).has_value();
        bool theirs = false;
        bool overflow = false; // nlohmann refuses numbers beyond double range; JSON itself does not
        try {
            theirs = nlohmann::json::parse(text).is_object();
        } catch (const nlohmann::json::out_of_range& error) {
            overflow = error.id == 406;
        } catch (const nlohmann::json::exception&) {
        }
        check(ours == theirs || (ours && overflow), "JSON reader disagrees with nlohmann");
    }
}

} // namespace

void fuzzLinksOne(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    parseAndBuild(text);
    readers(text);
    for (const std::string& line : extractShareLinks(text)) {
        check(!line.empty() && line.find_first_of("\r\n") == std::string::npos, "extracted a bad line");
        check(line.find("://") != std::string::npos, "extracted a line without a scheme");
        parseAndBuild(line);
    }
}

} // namespace links
