#pragma once

#include <QHostAddress>
#include <QString>

#include <optional>

// Which addresses a subscription may be fetched from. A subscription URL is outside
// input: fetching it must not reach this computer, its local network or the provider's
// shared address space, whatever the host text looks like. So the decision is made on
// the address actually connected to, never on the name.

// Why the address must not be fetched from ("loopback", "private", ...), or none when
// it is a public unicast address. IPv4 embedded in IPv6 (mapped, NAT64, 6to4) is
// judged by its IPv4 address.
std::optional<QString> refusedAddressReason(const QHostAddress& address);

// The address a host text denotes without any lookup: an IPv6 literal (brackets
// optional) or an IPv4 address in any form the system resolver also accepts
// (dotted, shortened "127.1", decimal "2130706433", hex "0x7f000001", octal
// "0177.0.0.1"). None for a name.
std::optional<QHostAddress> numericHostAddress(const QString& host);
