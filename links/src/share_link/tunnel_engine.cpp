#include "links/tunnel_engine.h"

namespace links {

std::string_view memberName(TunnelEngine engine) {
    switch (engine) {
    case TunnelEngine::singBox:
        return "singBox";
    }
    return "singBox";
}

std::string toString(TunnelEngine engine) {
    return "TunnelEngine." + std::string(memberName(engine));
}

} // namespace links
