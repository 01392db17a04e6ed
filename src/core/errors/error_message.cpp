#include "core/errors/error_message.h"

#include "core/i18n/app_strings.h"

namespace {

QStringView textOf(AppErrorKind kind, const AppStrings& s) {
    switch (kind) {
    case AppErrorKind::noInternet:
        return s.errorNoInternet;
    case AppErrorKind::unavailable:
        return s.errorServiceUnavailable;
    case AppErrorKind::sessionExpired:
        return s.errorSessionExpired;
    case AppErrorKind::subscriptionExpired:
        return s.errorSubscriptionExpired;
    case AppErrorKind::subscriptionRequired:
        return s.errorSubscriptionRequired;
    case AppErrorKind::locationUnavailable:
        return s.errorLocationUnavailable;
    case AppErrorKind::connectionFailed:
        return s.errorConnectionFailed;
    case AppErrorKind::invalidCredentials:
        return s.errorInvalidCredentials;
    case AppErrorKind::emailTaken:
        return s.errorEmailTaken;
    case AppErrorKind::weakPassword:
        return s.errorWeakPassword;
    case AppErrorKind::accessDenied:
        return s.errorAccessDenied;
    case AppErrorKind::deviceLimitReached:
        return s.errorDeviceLimit;
    case AppErrorKind::trafficLimitReached:
        return s.errorTrafficLimit;
    case AppErrorKind::shareInvalid:
        return s.errorShareCodeInvalid;
    case AppErrorKind::shareOwnSubscription:
        return s.errorOwnSubscription;
    case AppErrorKind::emailNotVerified:
        return s.errorEmailNotVerified;
    case AppErrorKind::codeInvalid:
        return s.errorWrongCode;
    case AppErrorKind::codeExpired:
        return s.errorCodeExpired;
    case AppErrorKind::codeTooManyAttempts:
        return s.errorTooManyAttempts;
    case AppErrorKind::resendTooSoon:
        return s.errorResendTooSoon;
    case AppErrorKind::emailSendFailed:
        return s.errorEmailSendFailed;
    case AppErrorKind::unknown:
        return s.errorUnknown;
    }
    return s.errorServiceUnavailable;
}

} // namespace

QString messageFor(const AppException& error, const AppStrings& strings) {
    if (error.kind() == AppErrorKind::unknown && error.message()) return *error.message();
    return textOf(error.kind(), strings).toString();
}

QString messageFor(const std::exception_ptr& error, const AppStrings& strings) {
    try {
        if (error) std::rethrow_exception(error);
    } catch (const AppException& e) {
        return messageFor(e, strings);
    } catch (...) {
        // Raw error texts are never shown.
    }
    return strings.errorServiceUnavailable.toString();
}
