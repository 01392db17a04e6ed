#include "services/servers/address_check.h"

#include <QStringList>

#include <array>
#include <cstdint>
#include <initializer_list>

namespace {

struct V4Range {
    quint32 base;
    int prefix;
    const char* reason;
};

constexpr quint32 v4(int a, int b, int c, int d) {
    return (quint32(a) << 24) | (quint32(b) << 16) | (quint32(c) << 8) | quint32(d);
}

constexpr std::array kRefusedV4{
    V4Range{v4(0, 0, 0, 0), 8, "unspecified"},        V4Range{v4(10, 0, 0, 0), 8, "private"},
    V4Range{v4(100, 64, 0, 0), 10, "shared (CGNAT)"}, V4Range{v4(127, 0, 0, 0), 8, "loopback"},
    V4Range{v4(169, 254, 0, 0), 16, "link-local"},    V4Range{v4(172, 16, 0, 0), 12, "private"},
    V4Range{v4(192, 168, 0, 0), 16, "private"},       V4Range{v4(224, 0, 0, 0), 4, "multicast"},
    V4Range{v4(240, 0, 0, 0), 4, "reserved"},
};

std::optional<QString> refusedV4(quint32 address) {
    for (const V4Range& range : kRefusedV4) {
        const quint32 mask = range.prefix == 0 ? 0 : ~quint32(0) << (32 - range.prefix);
        if ((address & mask) == range.base) return QString::fromLatin1(range.reason);
    }
    return std::nullopt;
}

quint32 v4At(const Q_IPV6ADDR& a, int offset) {
    return (quint32(a[offset]) << 24) | (quint32(a[offset + 1]) << 16) | (quint32(a[offset + 2]) << 8) |
           quint32(a[offset + 3]);
}

bool startsWith(const Q_IPV6ADDR& a, std::initializer_list<int> bytes) {
    int i = 0;
    for (int b : bytes)
        if (a[i++] != b) return false;
    return true;
}

bool zeroUpTo(const Q_IPV6ADDR& a, int end) {
    for (int i = 0; i < end; ++i)
        if (a[i] != 0) return false;
    return true;
}

std::optional<QString> refusedV6(const Q_IPV6ADDR& a) {
    if (zeroUpTo(a, 16)) return QStringLiteral("unspecified");
    if (zeroUpTo(a, 15) && a[15] == 1) return QStringLiteral("loopback");
    // ::ffff:a.b.c.d (mapped) and ::a.b.c.d (the old compatible form).
    if (zeroUpTo(a, 10) && ((a[10] == 0xff && a[11] == 0xff) || (a[10] == 0 && a[11] == 0)))
        return refusedV4(v4At(a, 12));
    if (startsWith(a, {0x00, 0x64, 0xff, 0x9b, 0, 0, 0, 0, 0, 0, 0, 0})) return refusedV4(v4At(a, 12));
    if (startsWith(a, {0x20, 0x02})) return refusedV4(v4At(a, 2));
    if ((a[0] & 0xfe) == 0xfc) return QStringLiteral("unique local");
    if (a[0] == 0xfe && (a[1] & 0xc0) == 0x80) return QStringLiteral("link-local");
    if (a[0] == 0xfe && (a[1] & 0xc0) == 0xc0) return QStringLiteral("private");
    if (a[0] == 0xff) return QStringLiteral("multicast");
    return std::nullopt;
}

// One part of an inet_aton address: decimal, 0x hex or 0-led octal.
std::optional<quint64> numberPart(const QString& part) {
    if (part.isEmpty()) return std::nullopt;
    int base = 10;
    QString digits = part;
    if (part.size() > 1 && part[0] == u'0' && (part[1] == u'x' || part[1] == u'X')) {
        base = 16;
        digits = part.mid(2);
        if (digits.isEmpty()) return quint64(0);
    } else if (part.size() > 1 && part[0] == u'0') {
        base = 8;
        digits = part.mid(1);
    }
    if (digits.size() > 12) return std::nullopt;
    bool ok = false;
    const quint64 value = digits.toULongLong(&ok, base);
    // toULongLong accepts signs and blanks; a resolver would not.
    for (QChar c : digits)
        if (!c.isLetterOrNumber()) return std::nullopt;
    return ok ? std::optional<quint64>(value) : std::nullopt;
}

std::optional<QHostAddress> numericV4(const QString& host) {
    const QStringList parts = host.split(u'.');
    if (parts.size() > 4) return std::nullopt;
    quint32 address = 0;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const auto value = numberPart(parts[i]);
        if (!value) return std::nullopt;
        const bool last = i == parts.size() - 1;
        // The last part fills every byte that is left.
        const int bits = last ? 8 * int(4 - i) : 8;
        if (bits < 64 && *value >= (quint64(1) << bits)) return std::nullopt;
        address |= last ? quint32(*value) : quint32(*value) << (8 * (3 - i));
    }
    return QHostAddress(address);
}

} // namespace

std::optional<QString> refusedAddressReason(const QHostAddress& address) {
    if (address.protocol() == QAbstractSocket::IPv4Protocol) return refusedV4(address.toIPv4Address());
    if (address.protocol() == QAbstractSocket::IPv6Protocol) return refusedV6(address.toIPv6Address());
    return QStringLiteral("not an address");
}

std::optional<QHostAddress> numericHostAddress(const QString& host) {
    QString text = host;
    if (text.startsWith(u'[') && text.endsWith(u']')) text = text.mid(1, text.size() - 2);
    if (text.contains(u':')) {
        QHostAddress address;
        if (address.setAddress(text) && address.protocol() == QAbstractSocket::IPv6Protocol) return address;
        return std::nullopt;
    }
    if (text.endsWith(u'.')) text.chop(1);
    return numericV4(text);
}
