/*
 * Implements the "account" command. Once the session is decided and signed in, it refreshes the
 * user-profile and subscription values, awaits both, and merges them into AccountFacts.
 * accountData turns those facts into the JSON answer, and accountText (through subscriptionText)
 * turns them into the lines people read. A profile that fails to load is tolerated, but a
 * subscription that fails ends the command with its error message. After every await, the context
 * is checked to be open before anything else is read.
 */
#include "app/cli/command_context.h"
#include "app/cli/commands/commands.h"
#include "app/cli/commands/session_view.h"
#include "core/async/attempt.h"
#include "core/errors/error_message.h"
#include "core/i18n/app_strings.h"
#include "core/i18n/text_format.h"
#include "core/models/record_json.h"
#include "services/core_api/core_gateway.h"
#include "services/data/subscription_value.h"
#include "services/data/user_profile_value.h"
#include "services/session/session_controller.h"

namespace {

// The merged facts both renderers read. emailVerified stays empty when the profile did not load,
// and active is SubscriptionValue's verdict, not something read from the status string.
struct AccountFacts {
    QString email;
    std::optional<bool> emailVerified;
    SubscriptionInfo subscription;
    bool active = false;
};

QJsonObject accountData(const AccountFacts& facts) {
    const SubscriptionInfo& subscription = facts.subscription;
    // A status equal to the gateway's no-subscription status counts as none. The plan is then
    // reported as null, whatever planName holds, while status, plan_id and ends_at are still
    // written as they are.
    const bool none = subscription.status == CoreGateway::noSubscription().status;
    const auto text = [](const std::optional<QString>& value) {
        return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
    };
    return {
        {"account", QJsonObject{{"email", facts.email},
                                {"email_verified", facts.emailVerified ? QJsonValue(*facts.emailVerified)
                                                                       : QJsonValue(QJsonValue::Null)}}},
        {"subscription", QJsonObject{{"active", facts.active},
                                     {"status", subscription.status},
                                     {"plan_id", text(subscription.planId)},
                                     {"plan", none ? QJsonValue(QJsonValue::Null) : subscription.planName},
                                     {"ends_at", RecordJson::writeDate(subscription.currentPeriodEnd)}}}};
}

// Picks one of four texts. No subscription gives the fixed line. Active with an end date gives
// "active until" with that date in UTC as yyyy-MM-dd. Active without a date gives plain active.
// Anything else is inactive. Every text except the no-subscription one then has {plan} filled with
// planName.
QString subscriptionText(const AccountFacts& facts, const AppStrings& strings) {
    const SubscriptionInfo& subscription = facts.subscription;
    if (subscription.status == CoreGateway::noSubscription().status)
        return strings.cliNoSubscription.toString();
    QString state = strings.cliSubscriptionInactive.toString();
    if (facts.active && subscription.currentPeriodEnd) {
        state =
            TextFormat::fill(strings.cliSubscriptionActiveUntil, u"{date}",
                             subscription.currentPeriodEnd->toUTC().toString(QStringLiteral("yyyy-MM-dd")));
    } else if (facts.active) {
        state = strings.cliSubscriptionActive.toString();
    }
    return TextFormat::fill(state, u"{plan}", subscription.planName);
}

QString accountText(const AccountFacts& facts, const AppStrings& strings) {
    QStringList lines{TextFormat::fill(strings.cliAccountLine, u"{email}", facts.email)};
    // The confirmation line is added only when the profile said either way. With no profile it is
    // left out rather than shown as unconfirmed.
    if (facts.emailVerified)
        lines << (*facts.emailVerified ? strings.emailConfirmed : strings.emailNotConfirmed).toString();
    lines << TextFormat::fill(strings.cliSubscriptionLine, u"{state}", subscriptionText(facts, strings));
    return lines.join(QLatin1Char('\n'));
}

// What the account screen shows: the address, whether it is confirmed, and the
// subscription, from the user-profile and subscription values fetched again. The
// subscription value answers its saved record first, as the screen first shows it.
QCoro::Task<CommandResult> runAccount(CommandCall call) {
    const std::shared_ptr<CommandContext> context = call.context;
    // A false answer ends the command as a failure with empty text.
    if (!co_await SessionView::decided(context)) co_return CommandResult::failure(QString());
    if (context->get<SessionController>().phase() != SessionPhase::authenticated)
        co_return CommandResult::failure(context->strings().cliSignInFirst.toString());

    UserProfileValue& profileValue = context->get<UserProfileValue>();
    SubscriptionValue& subscriptionValue = context->get<SubscriptionValue>();
    // Both refreshes start before either result is awaited, so the two fetches run at the same
    // time.
    profileValue.refresh();
    subscriptionValue.refresh();
    QCoro::Task<std::optional<UserProfile>> profileResult = profileValue.result();
    const auto profile = co_await hc::attempt(std::move(profileResult));
    if (!context->open()) co_return CommandResult::failure(QString());
    QCoro::Task<SubscriptionInfo> subscriptionResult = context->get<SubscriptionValue>().result();
    const auto subscription = co_await hc::attempt(std::move(subscriptionResult));
    if (!context->open()) co_return CommandResult::failure(QString());
    const AppStrings& strings = context->strings();
    // Only the subscription's failure aborts, with the error turned into words by messageFor. A
    // failed profile falls through.
    if (subscription.failed()) co_return CommandResult::failure(messageFor(subscription.error, strings));

    AccountFacts facts;
    // A profile that failed to load still leaves the session's address.
    const std::optional<UserProfile> loaded = profile.failed() ? std::nullopt : *profile.value;
    const QString sessionEmail = context->get<SessionController>().userEmail();
    // Address fallback: the profile's non-empty email, else the session's non-empty email, else a
    // dash.
    facts.email = loaded && !loaded->email.isEmpty() ? loaded->email
                  : !sessionEmail.isEmpty()          ? sessionEmail
                                                     : QStringLiteral("—");
    if (loaded) facts.emailVerified = loaded->emailVerified;
    facts.subscription = *subscription.value;
    // Whether the subscription counts as active is asked of SubscriptionValue for this exact info,
    // rather than judged from its status here.
    facts.active = context->get<SubscriptionValue>().allowsConnecting(facts.subscription);
    co_return CommandResult::success(accountData(facts), accountText(facts, strings));
}

} // namespace

CommandDef accountCommand() {
    return {
        .words = {QStringLiteral("account")},
        .summary = QStringLiteral("the signed-in address, whether it is confirmed, and the subscription"),
        .needsPin = true,
        .run = runAccount,
    };
}
