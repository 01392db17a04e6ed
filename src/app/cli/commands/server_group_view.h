#pragma once

#include "services/servers/custom_subscription_group.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

struct AppStrings;

// Own servers as the server commands report them. Never a link or a subscription URL:
// links carry UUIDs and passwords, subscription URLs carry tokens. A group is its id,
// name, kind and servers; a server is its id, name, protocol and host.
class ServerGroupView {
public:
    // "link", "subscription" or "shared".
    static QString kind(const CustomSubscriptionGroup& group);
    static QJsonObject data(const CustomSubscriptionGroup& group);
    // Each group's line, then its servers indented; a line saying there are none.
    static QString text(const QList<CustomSubscriptionGroup>& groups, const AppStrings& strings);
    static std::optional<CustomSubscriptionGroup> find(const QList<CustomSubscriptionGroup>& groups,
                                                       const QString& id);
};
