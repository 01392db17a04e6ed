#pragma once

#include "core_store.h"

#include <QJsonArray>
#include <QJsonObject>

namespace standin {

// Where the stand-in can be reached; known only once the ports are bound.
struct PublicAddresses {
    QString scheme = "https";
    quint16 primaryPort = 0;
    quint16 mirrorPort = 0;

    QString primaryBase() const;
    QString mirrorBase() const;
};

// Turns server records into the JSON the Core API answers. Absent optional texts are
// left out rather than sent as null.
class RecordWriter {
public:
    RecordWriter(const CoreStore& store, const PublicAddresses& addresses);

    static QJsonValue date(const QDateTime& value);

    QJsonObject plan(const Plan& plan) const;
    QJsonObject subscription(const Account& account) const;
    QJsonObject device(const Device& device, bool current) const;
    QJsonObject user(const Account& account) const;
    QJsonObject tokens(const TokenPair& pair) const;
    QJsonObject location(const Location& location) const;
    QJsonObject grant(const Grant& grant) const;
    QJsonObject grantConfig(const Grant& grant, bool ready) const;
    QJsonObject usage(const Account& account) const;
    QJsonObject personalAccess(const Account& account) const;
    QJsonObject shareLimits(const Account& owner) const;
    QJsonObject shareInfo(const Account& owner) const;
    QJsonObject sharedSubscription(const Account& owner, const QJsonArray& links) const;
    QJsonObject sharedAccess(const Account& owner, const QString& clientId) const;

    // One vless link per online location, for the given vless user id.
    QJsonArray linksFor(const QString& clientId) const;
    // What a redeemer of owner's share code receives.
    QJsonArray sharedLinks(const Account& owner, const QString& clientId) const;
    QString vlessLink(const Location& location, const QString& clientId) const;
    QString shareUrl(const Account& owner) const;
    QString shareSubscriptionUrl(const Account& owner) const;
    QString personalSubscriptionUrl(const Account& account) const;

private:
    // A node's links follow its connection test: REALITY, TLS or none, and its transport.
    struct LinkStyle {
        QString security;
        QString transport;
        QString flow;
    };
    static LinkStyle linkStyle(const Location& location);

    QJsonValue connectionTest(const Location& location) const;

    QString planName(const Account& account) const;

    const CoreStore& m_store;
    const PublicAddresses& m_addresses;
};

} // namespace standin
