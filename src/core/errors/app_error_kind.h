#pragma once

#include <QObject>
#include <QString>

namespace AppErrorKinds {
Q_NAMESPACE

// Every failure the client shows or decides on falls into exactly one of these.
enum class AppErrorKind {
    noInternet,
    unavailable,
    sessionExpired,
    subscriptionExpired,
    subscriptionRequired,
    locationUnavailable,
    connectionFailed,
    invalidCredentials,
    emailTaken,
    weakPassword,
    accessDenied,
    deviceLimitReached,
    trafficLimitReached,
    shareInvalid,
    shareOwnSubscription,
    emailNotVerified,
    codeInvalid,
    codeExpired,
    codeTooManyAttempts,
    resendTooSoon,
    emailSendFailed,
    unknown,
};
Q_ENUM_NS(AppErrorKind)

} // namespace AppErrorKinds

using AppErrorKind = AppErrorKinds::AppErrorKind;

// "AppErrorKind." followed by the member name, as log lines show it.
QString toString(AppErrorKind kind);
