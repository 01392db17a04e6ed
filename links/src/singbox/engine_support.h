#pragma once

#include "links/share_link.h"

#include <optional>
#include <string>
#include <string_view>

namespace links::singbox {

// Why sing-box could not run this link, or nothing. The transport check comes first;
// the others catch documents the engine would refuse to load or links that can never
// connect through it.
std::optional<std::string> unsupportedReason(const ShareLink& link);

// The transport object a network gets; "http" and "h2" both name the HTTP/2 transport.
enum class Transport { none, ws, grpc, httpUpgrade, http };
Transport transportOf(const std::string& network);

// The link's "security" is the given word, ignoring letter case ("REALITY", "None").
bool securityIs(const ShareLink& link, std::string_view word);

// A tuic user as the engine's UUID reader accepts it (8-4-4-4-12, 32 digits, braced or
// "urn:uuid:"), in the 8-4-4-4-12 form; nothing when it is not a UUID.
std::optional<std::string> canonicalUuid(std::string_view text);

// Base64 of bytes: the standard alphabet with padding, or URL-safe without.
std::string writeBase64(std::string_view bytes, bool urlSafe);

// The uTLS fingerprint to write: a name the engine knows (any letter case), else "chrome".
std::string_view utlsFingerprint(const std::optional<std::string>& fingerprint);

// The flow to write for a vless link; "xtls-rprx-vision-udp443" is the same protocol.
std::optional<std::string_view> vlessFlow(const std::optional<std::string>& flow);

// A REALITY public key as the engine reads it (URL-safe Base64 without padding, 32 bytes).
std::optional<std::string> realityPublicKey(std::string_view key);

// A WireGuard key as the engine reads it (standard Base64 with padding, 32 bytes).
std::optional<std::string> wireguardKey(std::string_view key);

// A congestion control the tuic client knows, else nothing (the engine's default applies).
std::optional<std::string_view> tuicCongestionControl(const std::optional<std::string>& value);

// True when the TLS object of this link carries a REALITY object.
bool writesReality(const ShareLink& link);

} // namespace links::singbox
