/*
 * Turns the list of custom server groups into compact JSON and back. decodeList reads a stored
 * array group by group: a group whose id is not a text, whose servers are not a list, or that
 * holds an unreadable server is left out with a numbered reason in skipped, while elements that
 * are not objects are passed over without one. encodeList writes the keys readGroup reads back,
 * with LocationItem's country, city and region stored as label, proto and flag. textForm lets
 * loosely typed members through by turning numbers, booleans, arrays and objects into text.
 */
#include "services/servers/custom_subscription_group.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <optional>
#include <variant>

namespace {

// A member's text form; none when absent or null.
std::optional<QString> textForm(const QJsonValue& value) {
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Double: {
        const double number = value.toDouble();
        // Whole numbers print without a fraction: 3.0 gives "3", 2.5 gives "2.5".
        return number == double(qint64(number)) ? QString::number(qint64(number)) : QString::number(number);
    }
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Array:
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    // Null and absent members give none, so callers fall back to their defaults.
    default:
        return std::nullopt;
    }
}

// The server, or the reason it cannot be read.
std::variant<LocationItem, QString> readServer(const QJsonObject& json) {
    // The id must be a JSON string; a numeric id is refused, not converted.
    if (!json.value(QLatin1String("id")).isString()) return QStringLiteral("a server's id is not a text");
    const QJsonValue link = json.value(QLatin1String("link"));
    // An absent or null link is accepted, as encodeList writes null for a server without one; any
    // other non-text fails the server.
    if (!link.isUndefined() && !link.isNull() && !link.isString())
        return QStringLiteral("a server's link is not a text");
    LocationItem server;
    server.id = json.value(QLatin1String("id")).toString();
    // Stored keys map onto LocationItem fields: flag to region, label to country (defaulting to
    // "Custom"), proto to city.
    server.region = textForm(json.value(QLatin1String("flag"))).value_or(QString());
    server.country = textForm(json.value(QLatin1String("label"))).value_or(QStringLiteral("Custom"));
    server.city = textForm(json.value(QLatin1String("proto"))).value_or(QString());
    if (link.isString()) server.link = link.toString();
    // These flags are not stored; every read server starts online, not automatic and custom.
    server.online = true;
    server.isAuto = false;
    server.isCustom = true;
    return server;
}

std::variant<CustomSubscriptionGroup, QString> readGroup(const QJsonObject& json) {
    if (!json.value(QLatin1String("id")).isString()) return QStringLiteral("its id is not a text");
    const QJsonValue servers = json.value(QLatin1String("servers"));
    if (!servers.isUndefined() && !servers.isNull() && !servers.isArray())
        return QStringLiteral("its servers are not a list");
    CustomSubscriptionGroup group;
    group.id = json.value(QLatin1String("id")).toString();
    group.name = textForm(json.value(QLatin1String("name"))).value_or(QStringLiteral("Custom"));
    group.link = textForm(json.value(QLatin1String("link"))).value_or(QString());
    // Only a literal JSON true marks a group shared; the text "true" or the number 1 does not.
    group.shared = json.value(QLatin1String("shared")) == QJsonValue(true);
    // A share_key that is not a text reads as empty.
    if (group.shared) group.shareKey = json.value(QLatin1String("share_key")).toString();
    // Absent or null servers give an empty array, so the group loads with no servers.
    for (const QJsonValue& element : servers.toArray()) {
        if (!element.isObject()) continue;
        auto server = readServer(element.toObject());
        // One unreadable server drops its whole group, with that server's reason.
        if (auto* reason = std::get_if<QString>(&server)) return *reason;
        group.servers.append(std::get<LocationItem>(std::move(server)));
    }
    return group;
}

} // namespace

bool CustomSubscriptionGroup::isSubscriptionUrl() const {
    // Only an http or https link marks a subscription; any other link does not.
    return link.startsWith(QLatin1String("http://")) || link.startsWith(QLatin1String("https://"));
}

CustomSubscriptionGroup::Decoded CustomSubscriptionGroup::decodeList(const QByteArray& json) {
    Decoded decoded;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    // On a parse error or a non-array, isList stays false, telling this apart from a valid empty
    // list.
    if (error.error != QJsonParseError::NoError || !document.isArray()) {
        decoded.skipped.append(QStringLiteral("the stored list is not a JSON array"));
        return decoded;
    }
    decoded.isList = true;
    const QJsonArray list = document.array();
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (!list[i].isObject()) continue;
        auto group = readGroup(list[i].toObject());
        if (auto* reason = std::get_if<QString>(&group))
            decoded.skipped.append(QStringLiteral("group ") + QString::number(i + 1) + QStringLiteral(": ") +
                                   *reason);
        else
            decoded.groups.append(std::get<CustomSubscriptionGroup>(std::move(group)));
    }
    return decoded;
}

QByteArray CustomSubscriptionGroup::encodeList(const QList<CustomSubscriptionGroup>& groups) {
    QJsonArray list;
    for (const CustomSubscriptionGroup& group : groups) {
        QJsonArray servers;
        for (const LocationItem& server : group.servers) {
            servers.append(QJsonObject{
                {QStringLiteral("id"), server.id},
                {QStringLiteral("label"), server.country},
                {QStringLiteral("proto"), server.city},
                {QStringLiteral("link"),
                 server.link ? QJsonValue(*server.link) : QJsonValue(QJsonValue::Null)},
                {QStringLiteral("flag"), server.region},
            });
        }
        QJsonObject object{
            {QStringLiteral("id"), group.id},
            {QStringLiteral("name"), group.name},
            {QStringLiteral("link"), group.link},
            {QStringLiteral("servers"), servers},
        };
        // The shared flag is written only when set, and an empty share key is left out; it reads
        // back as empty text.
        if (group.shared) object.insert(QStringLiteral("shared"), true);
        if (group.shared && !group.shareKey.isEmpty())
            object.insert(QStringLiteral("share_key"), group.shareKey);
        list.append(object);
    }
    return QJsonDocument(list).toJson(QJsonDocument::Compact);
}
