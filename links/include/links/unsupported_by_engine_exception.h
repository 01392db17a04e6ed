#pragma once

#include "links/link_protocol.h"
#include "links/tunnel_engine.h"

#include <exception>
#include <optional>
#include <string>

namespace links {

// A parsed link uses something the engine cannot run. what() is the text form:
// "UnsupportedByEngineException: vless (xhttp transport) is not supported by singBox".
class UnsupportedByEngineException : public std::exception {
public:
    UnsupportedByEngineException(LinkProtocol protocol, TunnelEngine engine,
                                 std::optional<std::string> reason);

    LinkProtocol protocol() const { return protocol_; }
    TunnelEngine engine() const { return engine_; }
    const std::optional<std::string>& reason() const { return reason_; }

    const std::string& toString() const { return text_; }
    const char* what() const noexcept override { return text_.c_str(); }

private:
    LinkProtocol protocol_;
    TunnelEngine engine_;
    std::optional<std::string> reason_;
    std::string text_;
};

} // namespace links
