#pragma once

#include <QString>

// What the tunnel adapter is asked to connect: a share link, or the connection
// manager's JSON object of which only "vless" / "connection_url" is read.
struct ConnectionProfile {
    QString text;
};
