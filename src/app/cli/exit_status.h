#pragma once

// The command line's exit statuses; scripts rely on them.
namespace ExitStatus {
inline constexpr int ok = 0;
// The operation failed; the reason is on standard error.
inline constexpr int failed = 1;
// The command line (or a request on the socket) was malformed; nothing was done.
inline constexpr int usage = 2;
// No instance runs and the command does not start one.
inline constexpr int noInstance = 3;
} // namespace ExitStatus
