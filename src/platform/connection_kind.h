#pragma once

#include <QList>
#include <QObject>

namespace ConnectionKinds {
Q_NAMESPACE

// The kind of one active network interface. Anything that is not wifi, ethernet
// or mobile still counts as a connection.
enum class ConnectionKind { none, wifi, ethernet, mobile, vpn, other };
Q_ENUM_NS(ConnectionKind)

} // namespace ConnectionKinds

using ConnectionKind = ConnectionKinds::ConnectionKind;
