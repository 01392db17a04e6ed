#pragma once

#include "core/models/location_item.h"

#include <QList>
#include <QString>
#include <QStringList>

// One entry of the user's own servers: a pasted link, a subscription URL, or a
// subscription someone shared by code. Its servers are link-derived locations.
struct CustomSubscriptionGroup {
    QString id; // a random UUID; a shared group keeps its id across re-redemption
    QString name;
    QString link; // the pasted link, the subscription URL, or the shared subscription's URL
    QList<LocationItem> servers;
    bool shared = false;
    // Tells apart shared groups that came without a subscription URL: a digest of the share
    // code, never the code. Empty for every other group.
    QString shareKey;

    bool isSubscriptionUrl() const;

    struct Decoded;
    // The stored JSON list. A group that cannot be read is left out and its reason given;
    // it never costs the others. Text that is not a JSON array gives no group and one reason.
    static Decoded decodeList(const QByteArray& json);
    static QByteArray encodeList(const QList<CustomSubscriptionGroup>& groups);

    bool operator==(const CustomSubscriptionGroup&) const = default;
};

struct CustomSubscriptionGroup::Decoded {
    bool isList = false; // the text was a JSON array
    QList<CustomSubscriptionGroup> groups;
    QStringList skipped; // why each left-out group was left out, in list order
};
