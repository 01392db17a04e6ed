#pragma once

#include "services/connection/connection_status.h"

#include <QString>
#include <QtQml/qqmlregistration.h>

struct AppStrings;

// What the home screen's status block shows, worked out from the connection and the
// subscription so it can be checked without the screen.
namespace HomeStatusBlocks {
Q_NAMESPACE
QML_NAMED_ELEMENT(HomeBlock)

// In place of the status: the wall that stops a connect that cannot work.
enum class Wall {
    none,
    // The subscription's first answer is on its way: three pulsing bars.
    skeleton,
    // Signed in without a usable subscription: "Choose plan".
    subscriptionRequired,
    // A guest without a server of their own: "Add".
    addOwnLink,
    // The subscription could not be read (offline, nothing saved): its error and "Try again".
    subscriptionError,
};
Q_ENUM_NS(Wall)

// The one action under the status or on the wall.
enum class Action { none, cancel, tryAgain, choosePlan, add, reloadSubscription };
Q_ENUM_NS(Action)

} // namespace HomeStatusBlocks

struct HomeStatusInput {
    ConnectionStatus status = ConnectionStatus::idle;
    // The subscription allows connecting (active, unexpired).
    bool subscriptionAllows = false;
    // The current location is one of the user's own servers, which needs no subscription.
    bool customLocation = false;
    bool guest = false;
    // The subscription value has no answer yet and is fetching one.
    bool subscriptionLoading = false;
    // The subscription value failed; its message for the user.
    std::optional<QString> subscriptionError;
    // The connection's failure in words (error status); none when it carries no error.
    std::optional<QString> connectionError;
    // The connected time, already formatted; none when the start is unknown.
    std::optional<QString> connectedTime;
};

struct HomeStatusBlock {
    HomeStatusBlocks::Wall wall = HomeStatusBlocks::Wall::none;
    // The status title, or the wall's heading.
    QString title;
    QString subtitle;
    HomeStatusBlocks::Action action = HomeStatusBlocks::Action::none;
    QString actionText;
    bool buttonEnabled = false;
    bool restartEnabled = false;

    static HomeStatusBlock compute(const HomeStatusInput& input, const AppStrings& strings);
    // Hours, minutes and seconds, each at least two digits, joined by ":"; a negative
    // time reads as zero.
    static QString formatConnectedTime(qint64 seconds);
};
