#include "features/home/home_status.h"

#include "core/i18n/app_strings.h"

using HomeStatusBlocks::Action;
using HomeStatusBlocks::Wall;

namespace {

QString text(QStringView view) {
    return view.toString();
}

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
    return false;
}

} // namespace

QString HomeStatusBlock::formatConnectedTime(qint64 seconds) {
    seconds = std::max<qint64>(seconds, 0);
    const auto two = [](qint64 value) { return QString::number(value).rightJustified(2, u'0'); };
    return two(seconds / 3600) + u':' + two(seconds / 60 % 60) + u':' + two(seconds % 60);
}

HomeStatusBlock HomeStatusBlock::compute(const HomeStatusInput& input, const AppStrings& strings) {
    HomeStatusBlock block;
    const bool canConnect = input.subscriptionAllows || input.customLocation;
    // A connection in progress can always be stopped.
    block.buttonEnabled = canConnect || inProgress(input.status);
    block.restartEnabled = input.status == ConnectionStatus::connected ||
                           input.status == ConnectionStatus::configPending ||
                           input.status == ConnectionStatus::error;

    if (!canConnect && input.status != ConnectionStatus::connected &&
        input.status != ConnectionStatus::configPending) {
        if (input.subscriptionLoading) {
            block.wall = Wall::skeleton;
        } else if (input.guest) {
            block.wall = Wall::addOwnLink;
            block.title = text(strings.addOwnLink);
            block.action = Action::add;
            block.actionText = text(strings.addAction);
        } else if (input.subscriptionError) {
            block.wall = Wall::subscriptionError;
            block.title = *input.subscriptionError;
            block.action = Action::reloadSubscription;
            block.actionText = text(strings.tryAgainAction);
        } else {
            block.wall = Wall::subscriptionRequired;
            block.title = text(strings.subscriptionRequiredTitle);
            block.action = Action::choosePlan;
            block.actionText = text(strings.choosePlanAction);
        }
        return block;
    }

    switch (input.status) {
    case ConnectionStatus::idle:
        block.title = text(strings.statusNotConnected);
        block.subtitle = text(strings.tapToConnect);
        break;
    case ConnectionStatus::requestingProfile:
    case ConnectionStatus::connecting:
        block.title = text(strings.statusConnecting);
        break;
    case ConnectionStatus::connected:
        block.title = text(strings.statusConnected);
        block.subtitle = input.connectedTime.value_or(text(strings.statusProtected));
        break;
    case ConnectionStatus::configPending:
        block.title = text(strings.configPreparing);
        block.subtitle = text(strings.configPreparingHint);
        block.action = Action::cancel;
        block.actionText = text(strings.cancelAction);
        break;
    case ConnectionStatus::disconnecting:
        block.title = text(strings.statusDisconnecting);
        break;
    case ConnectionStatus::error:
        block.title = text(strings.couldNotConnect);
        block.subtitle = input.connectionError.value_or(text(strings.tryAgainAction));
        block.action = Action::tryAgain;
        block.actionText = text(strings.tryAgainAction);
        break;
    }
    return block;
}
