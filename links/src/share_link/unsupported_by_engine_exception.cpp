#include "links/unsupported_by_engine_exception.h"

namespace links {

UnsupportedByEngineException::UnsupportedByEngineException(LinkProtocol protocol, TunnelEngine engine,
                                                           std::optional<std::string> reason)
    : protocol_(protocol)
    , engine_(engine)
    , reason_(std::move(reason)) {
    text_ = "UnsupportedByEngineException: ";
    text_ += memberName(protocol_);
    if (reason_) text_ += " (" + *reason_ + ")";
    text_ += " is not supported by ";
    text_ += memberName(engine_);
}

} // namespace links
