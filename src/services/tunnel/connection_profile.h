#pragma once

#include <QString>

// What the tunnel adapter is asked to connect.
struct ConnectionProfile {
    QString shareLink;
    // The access grant the link came with; empty for the user's own servers.
    QString grantId;
};
