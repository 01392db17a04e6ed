#include "platform/peer_credentials.h"

#include <sys/socket.h>
#include <unistd.h>

std::optional<quint32> PeerCredentials::userOf(qintptr socketDescriptor) {
    ucred credentials{};
    socklen_t size = sizeof credentials;
    if (socketDescriptor < 0 ||
        ::getsockopt(static_cast<int>(socketDescriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 ||
        size != sizeof credentials)
        return std::nullopt;
    return static_cast<quint32>(credentials.uid);
}

quint32 PeerCredentials::currentUser() {
    return static_cast<quint32>(::geteuid());
}
