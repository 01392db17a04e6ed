/*
 * Turns one snapshot of connection and subscription state into the status block's wall, title,
 * subtitle, action and button flags, reading each text from the given strings. Both functions are
 * static and read only their arguments, so the result can be checked without the screen or any
 * service.
 */
#include "features/home/home_status.h"

#include "core/i18n/app_strings.h"

using HomeStatusBlocks::Action;
using HomeStatusBlocks::Wall;

namespace {

// True where a connection exists or is under way, so the button must stay able to stop it; idle
// and error are the two states with nothing to stop.
bool inProgress(ConnectionStatus status) {
    switch (status) {
    case ConnectionStatus::connected:
    case ConnectionStatus::configPending:
    case ConnectionStatus::connecting:
    case ConnectionStatus::requestingProfile:
    case ConnectionStatus::disconnecting:
        return true;
    case ConnectionStatus::idle:
    case ConnectionStatus::error:
        return false;
    }
    // Reached only for a value outside the enum's listed cases, which is treated as nothing in
    // progress.
    return false;
}

} // namespace

QString HomeStatusBlock::formatConnectedTime(qint64 seconds) {
    seconds = std::max<qint64>(seconds, 0);
    // Pads each part to two digits; hours are never wrapped, so 360000 seconds gives "100:00:00".
    const auto two = [](qint64 value) { return QString::number(value).rightJustified(2, u'0'); };
    // Worked example: 3725 seconds gives 1 hour, 62 % 60 = 2 minutes and 5 seconds, read as
    // "01:02:05".
    return two(seconds / 3600) + u':' + two(seconds / 60 % 60) + u':' + two(seconds % 60);
}

HomeStatusBlock HomeStatusBlock::compute(const HomeStatusInput& input, const AppStrings& strings) {
    HomeStatusBlock block;
    // An own server needs no subscription, so either condition is enough to connect.
    const bool canConnect = input.subscriptionAllows || input.customLocation;
    // A connection in progress can always be stopped.
    block.buttonEnabled = canConnect || inProgress(input.status);
    // Restart is offered only where a connection was set up or failed, never while idle or
    // mid-transition.
    block.restartEnabled = input.status == ConnectionStatus::connected ||
                           input.status == ConnectionStatus::configPending ||
                           input.status == ConnectionStatus::error;

    // A live or preparing connection keeps its status even when connecting is no longer allowed;
    // other states, connecting and disconnecting included, get a wall instead, while the button
    // stays enabled for them through inProgress.
    if (!canConnect && input.status != ConnectionStatus::connected &&
        input.status != ConnectionStatus::configPending) {
        // Order matters: loading is checked before guest and error, so a guest whose subscription
        // also failed sees the add-own-link wall, not the error.
        if (input.subscriptionLoading) {
            block.wall = Wall::skeleton;
        } else if (input.guest) {
            block.wall = Wall::addOwnLink;
            block.title = strings.addOwnLink.toString();
            block.action = Action::add;
            block.actionText = strings.addAction.toString();
        } else if (input.subscriptionError) {
            block.wall = Wall::subscriptionError;
            block.title = *input.subscriptionError;
            block.action = Action::reloadSubscription;
            block.actionText = strings.tryAgainAction.toString();
        } else {
            block.wall = Wall::subscriptionRequired;
            block.title = strings.subscriptionRequiredTitle.toString();
            block.action = Action::choosePlan;
            block.actionText = strings.choosePlanAction.toString();
        }
        return block;
    }

    switch (input.status) {
    case ConnectionStatus::idle:
        block.title = strings.statusNotConnected.toString();
        block.subtitle = strings.tapToConnect.toString();
        break;
    case ConnectionStatus::requestingProfile:
    case ConnectionStatus::connecting:
        block.title = strings.statusConnecting.toString();
        break;
    case ConnectionStatus::connected:
        block.title = strings.statusConnected.toString();
        // Without a known start time the subtitle falls back to the protected text.
        block.subtitle = input.connectedTime.value_or(strings.statusProtected.toString());
        break;
    case ConnectionStatus::configPending:
        block.title = strings.configPreparing.toString();
        block.subtitle = strings.configPreparingHint.toString();
        block.action = Action::cancel;
        block.actionText = strings.cancelAction.toString();
        break;
    case ConnectionStatus::disconnecting:
        block.title = strings.statusDisconnecting.toString();
        break;
    case ConnectionStatus::error:
        block.title = strings.couldNotConnect.toString();
        // An error status with no message shows the try-again text as its subtitle.
        block.subtitle = input.connectionError.value_or(strings.tryAgainAction.toString());
        block.action = Action::tryAgain;
        block.actionText = strings.tryAgainAction.toString();
        break;
    }
    return block;
}
