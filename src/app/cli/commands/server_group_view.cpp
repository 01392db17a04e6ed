/*
 * Renders groups of your own servers for the CLI, both as JSON and as text. factsOf reduces each
 * server to a display name, a protocol and a host parsed from its share link, and the link itself
 * is never output. Both data and text use factsOf, so the two forms show the same facts. kind
 * gives fixed words for JSON, and kindText gives localized ones in the same order of precedence.
 */
#include "app/cli/commands/server_group_view.h"

#include "app/cli/commands/text_table.h"
#include "core/i18n/app_strings.h"
#include "core/i18n/text_format.h"

#include "links/share_link.h"

#include <QJsonArray>

namespace {

// What a server shows. The link is not among the fields.
struct ServerFacts {
    QString name;
    QString protocol;
    QString host;
};

// Read from the link, which stays here: only the protocol and host leave.
ServerFacts factsOf(const LocationItem& server) {
    // The name starts as the country. Protocol and host stay empty when the link is missing or
    // does not parse.
    ServerFacts facts{server.country, {}, {}};
    const QString link = server.link.value_or(QString()).trimmed();
    const QString upperScheme = link.section(QLatin1Char(':'), 0, 0).toUpper();
    // The city is appended only when it is not just the link's scheme. Example: country "DE" and
    // city "Berlin" give "DE · Berlin". A city equal to the scheme leaves "DE".
    if (!server.city.isEmpty() && server.city != upperScheme)
        facts.name = server.country + QStringLiteral(" · ") + server.city;
    // The parser takes a view over these UTF-8 bytes, which live until the function returns.
    const QByteArray utf8 = link.toUtf8();
    if (const auto parsed = links::ShareLink::tryParse(std::string_view(utf8.constData(), utf8.size()))) {
        const std::string_view protocol = links::memberName(parsed->protocol());
        facts.protocol = QString::fromUtf8(protocol.data(), static_cast<qsizetype>(protocol.size()));
        facts.host = QString::fromStdString(parsed->server());
    }
    return facts;
}

QStringView kindText(const CustomSubscriptionGroup& group, const AppStrings& strings) {
    // Shared wins over everything else: a shared group with a subscription URL is still reported
    // as shared.
    if (group.shared) return strings.cliKindShared;
    if (group.isSubscriptionUrl()) return strings.cliKindSubscription;
    return strings.cliKindLink;
}

} // namespace

QString ServerGroupView::kind(const CustomSubscriptionGroup& group) {
    if (group.shared) return QStringLiteral("shared");
    if (group.isSubscriptionUrl()) return QStringLiteral("subscription");
    return QStringLiteral("link");
}

QJsonObject ServerGroupView::data(const CustomSubscriptionGroup& group) {
    QJsonArray servers;
    // One object per server, with the same facts as the text rows plus the server's id.
    for (const LocationItem& server : group.servers) {
        const ServerFacts facts = factsOf(server);
        servers.append(QJsonObject{
            {"id", server.id}, {"name", facts.name}, {"protocol", facts.protocol}, {"host", facts.host}});
    }
    return {{"id", group.id},
            {"name", group.name},
            {"kind", kind(group)},
            {"server_count", group.servers.size()},
            {"servers", servers}};
}

QString ServerGroupView::text(const QList<CustomSubscriptionGroup>& groups, const AppStrings& strings) {
    // An empty list gives a single localized line and no table.
    if (groups.isEmpty()) return strings.cliNoServers.toString();
    QStringList parts;
    for (const CustomSubscriptionGroup& group : groups) {
        // The placeholders are filled one after another, and each fill works on the previous
        // result.
        QString line = TextFormat::fill(strings.cliServerGroupLine, u"{name}", group.name);
        line = TextFormat::fill(line, u"{kind}", kindText(group, strings).toString());
        line = TextFormat::fill(line, u"{count}", QString::number(group.servers.size()));
        parts << TextFormat::fill(line, u"{id}", group.id);
        QList<QStringList> rows;
        for (const LocationItem& server : group.servers) {
            const ServerFacts facts = factsOf(server);
            rows.append({facts.name, facts.protocol, facts.host});
        }
        // A group with no servers gets only its own line. Server rows are indented by four spaces.
        if (!rows.isEmpty()) parts << TextTable::render(rows, QStringLiteral("    "));
    }
    return parts.join(QLatin1Char('\n'));
}

// Returns a copy of the first group whose id matches. With duplicate ids, the later groups are
// never found.
std::optional<CustomSubscriptionGroup> ServerGroupView::find(const QList<CustomSubscriptionGroup>& groups,
                                                             const QString& id) {
    for (const CustomSubscriptionGroup& group : groups) {
        if (group.id == id) return group;
    }
    return std::nullopt;
}
