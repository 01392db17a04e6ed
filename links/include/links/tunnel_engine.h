#pragma once

#include <string>
#include <string_view>

namespace links {

// The engines a parsed link can be handed to.
enum class TunnelEngine { singBox };

// "singBox"
std::string_view memberName(TunnelEngine engine);
// "TunnelEngine.singBox"
std::string toString(TunnelEngine engine);

} // namespace links
