#pragma once

#include <QtGlobal>

#include <optional>

// Who is at the other end of a connected local socket, as the kernel recorded it
// when the peer connected (it can't be forged by what the peer sends).
class PeerCredentials {
public:
    // The peer's effective user id; none when the descriptor is not a connected local socket.
    static std::optional<quint32> userOf(qintptr socketDescriptor);
    // This process's effective user id.
    static quint32 currentUser();
};
