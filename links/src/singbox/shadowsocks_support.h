#pragma once

#include "links/share_link.h"

#include <optional>
#include <string>
#include <string_view>

namespace links::singbox {

// Why the engine could not run this shadowsocks link, or nothing: a method it does not
// know, a 2022 key it cannot read, or a plugin it does not carry or would refuse.
std::optional<std::string> shadowsocksReason(const ShareLink& link);

// The method in the engine's spelling (known names are matched ignoring case).
std::string_view shadowsocksMethod(const ShareLink& link);

// The password as the engine reads it: for the 2022 methods every key in standard
// Base64 with padding, whatever Base64 form the link used; other passwords as written.
std::string shadowsocksPassword(const ShareLink& link);

// The plugin under the engine's name ("simple-obfs" is the older name of obfs-local).
std::optional<std::string_view> shadowsocksPlugin(const ShareLink& link);

} // namespace links::singbox
