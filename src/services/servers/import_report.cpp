/*
 * Renders an ImportReport two ways: describe() builds English lines for a terminal and toJson()
 * builds an object for machine readers. Both use sourceText() and reasonText(), so the JSON source
 * and reason carry the same words a terminal shows. describe() also expands the result code
 * through codeText() and names each skipped link through subject(), which uses only its position,
 * scheme and host.
 */
#include "services/servers/import_report.h"

#include <QJsonArray>

namespace {

QString sourceText(ImportReport::Source source) {
    switch (source) {
    case ImportReport::Source::link:
        return QStringLiteral("link");
    case ImportReport::Source::subscription:
        return QStringLiteral("subscription");
    case ImportReport::Source::shareCode:
        return QStringLiteral("share code");
    }
    // Reached only for a value outside the three enumerators, which gives empty text.
    return {};
}

QString codeText(const QString& code) {
    if (code == QLatin1String("invalid"))
        return QStringLiteral("not a supported link or address, or too large");
    if (code == QLatin1String("blocked")) return QStringLiteral("the address is local or private");
    if (code == QLatin1String("unreachable")) return QStringLiteral("could not be fetched or redeemed");
    if (code == QLatin1String("empty")) return QStringLiteral("no usable server in it");
    if (code == QLatin1String("share_limit"))
        return QStringLiteral("the shared subscription has no free device");
    if (code == QLatin1String("share_invalid")) return QStringLiteral("the share code is not valid");
    if (code == QLatin1String("share_own"))
        return QStringLiteral("the share code is for your own subscription");
    if (code == QLatin1String("share_inactive"))
        return QStringLiteral("the shared subscription is not active");
    // An unknown code is shown as its own text rather than dropped.
    return code;
}

QString subject(const ImportReport::Skipped& skipped) {
    // Position 0 marks the pasted text itself. Position 2 with scheme "abc" and host "example.org"
    // gives "link 2 (abc, example.org)". Position 0 with neither known gives just "the address".
    QString text = skipped.position > 0 ? QStringLiteral("link ") + QString::number(skipped.position)
                                        : QStringLiteral("the address");
    QStringList parts;
    if (!skipped.scheme.isEmpty()) parts << skipped.scheme;
    if (!skipped.host.isEmpty()) parts << skipped.host;
    if (!parts.isEmpty()) text += QStringLiteral(" (") + parts.join(QStringLiteral(", ")) + QLatin1Char(')');
    return text;
}

} // namespace

QString ImportReport::reasonText(SkipReason reason) {
    switch (reason) {
    case SkipReason::unsupportedTransport:
        return QStringLiteral("unsupported transport");
    case SkipReason::malformed:
        return QStringLiteral("malformed");
    case SkipReason::duplicate:
        return QStringLiteral("duplicate");
    case SkipReason::refusedAddress:
        return QStringLiteral("refused address");
    }
    return {};
}

QStringList ImportReport::describe() const {
    QStringList lines;
    // A code means failure, so no count is shown: "blocked" gives "Not added (blocked): the
    // address is local or private." On success, 1 added from a subscription gives "Added 1 server
    // from the subscription."
    if (code)
        lines << QStringLiteral("Not added (") + *code + QStringLiteral("): ") + codeText(*code) +
                     QLatin1Char('.');
    else
        lines << QStringLiteral("Added ") + QString::number(added) +
                     (added == 1 ? QStringLiteral(" server from the ")
                                 : QStringLiteral(" servers from the ")) +
                     sourceText(source) + QLatin1Char('.');
    // The http warning follows the outcome line in both cases and comes before any skipped link.
    if (unencrypted) lines << QStringLiteral("The list was fetched without encryption (http).");
    for (const Skipped& entry : skipped) {
        QString line =
            QStringLiteral("Skipped ") + subject(entry) + QStringLiteral(": ") + reasonText(entry.reason);
        if (!entry.detail.isEmpty()) line += QStringLiteral(" (") + entry.detail + QLatin1Char(')');
        lines << line;
    }
    return lines;
}

QJsonObject ImportReport::toJson() const {
    QJsonArray skippedList;
    for (const Skipped& entry : skipped) {
        skippedList.append(QJsonObject{
            {QStringLiteral("position"), entry.position},
            {QStringLiteral("scheme"), entry.scheme},
            {QStringLiteral("host"), entry.host},
            {QStringLiteral("reason"), reasonText(entry.reason)},
            {QStringLiteral("detail"), entry.detail},
        });
    }
    // code is null on success rather than absent, and source and reason are English words, not
    // enum numbers.
    return QJsonObject{
        {QStringLiteral("source"), sourceText(source)},
        {QStringLiteral("code"), code ? QJsonValue(*code) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("group_id"), groupId},
        {QStringLiteral("added"), added},
        {QStringLiteral("skipped"), skippedList},
        {QStringLiteral("unencrypted"), unencrypted},
    };
}
