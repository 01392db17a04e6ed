#include "links/link_format_error.h"
#include "links/text.h"
#include "share_link/json_object_reader.h"
#include "share_link/share_link_readers.h"

#include <array>

namespace links {

namespace {

enum VmessKey { kAdd, kPort, kId, kNet, kTls, kSni, kFp, kAlpn, kPath, kHost, kAid, kVmessKeyCount };
constexpr std::array<std::string_view, kVmessKeyCount> kVmessKeys = {
    "add", "port", "id", "net", "tls", "sni", "fp", "alpn", "path", "host", "aid"};

[[noreturn]] void failDecode(std::string_view reason) {
    throw LinkFormatError("could not decode vmess:// payload: " + std::string(reason));
}

} // namespace

ShareLink ShareLinkReaders::readVmess(std::string_view text) {
    std::string_view payload = text.substr(8); // after "vmess://"
    payload = payload.substr(0, payload.find('#'));
    const auto decoded = readBase64(payload);
    if (!decoded) failDecode("invalid Base64");
    if (!isValidUtf8(*decoded)) failDecode("invalid UTF-8");

    // Every value as text; an empty one counts as absent. A key given twice keeps its last value.
    std::array<std::optional<std::string>, kVmessKeyCount> values;
    const auto error = readJsonObject(*decoded, [&values](std::string_view key, const auto& value) {
        for (std::size_t i = 0; i < kVmessKeys.size(); ++i) {
            if (kVmessKeys[i] == key) {
                if (value && !value->empty())
                    values[i] = std::string(*value);
                else
                    values[i].reset();
                return;
            }
        }
    });
    if (error) failDecode(*error);

    ShareLink link;
    link.protocol_ = LinkProtocol::vmess;
    // Generators pad the address with blanks; no host name has them.
    const std::string_view add = values[kAdd] ? trimSpace(*values[kAdd]) : std::string_view();
    if (add.empty()) throw LinkFormatError("vmess link missing add");
    if (!values[kId]) throw LinkFormatError("vmess link missing id");
    link.server_ = std::string(add);
    // A port out of range could never be dialled; it falls back like one that doesn't read.
    const auto port = values[kPort] ? readInt(*values[kPort]) : std::nullopt;
    link.serverPort_ = port && *port >= 1 && *port <= 65535 ? *port : 443;
    link.credential_ = std::move(values[kId]);
    if (values[kNet]) link.network_ = std::move(*values[kNet]);
    const bool tls = values[kTls] && equalsIgnoreCaseAscii(*values[kTls], "tls");
    if (tls) link.security_ = "tls";
    if (values[kSni]) {
        link.sni_ = values[kSni];
    } else if (tls && values[kHost]) {
        // An HTTP/2 "host" may list several names; a server name is one of them.
        const std::string_view first =
            trimSpace(std::string_view(*values[kHost]).substr(0, values[kHost]->find(',')));
        if (!first.empty()) link.sni_ = std::string(first);
    }
    link.fingerprint_ = std::move(values[kFp]);
    link.alpn_ = std::move(values[kAlpn]);
    link.path_ = values[kPath];
    if (link.network_ == "grpc") link.serviceName_ = std::move(values[kPath]);
    link.host_ = std::move(values[kHost]);
    if (values[kAid]) link.alterId_ = readInt(*values[kAid]).value_or(0);
    return link;
}

} // namespace links
