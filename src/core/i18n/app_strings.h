#pragma once

#include "core/i18n/app_language.h"

#include <QStringView>

#include <array>

// Every text the client shows, in declaration order. Each entry becomes one field
// of AppStrings and one property of the QML singleton.
// clang-format off
#define HC_APP_STRING_KEYS(X) \
    /* Language */ \
    X(languageName) \
    /* Sign-in, biometric offer, password reset */ \
    X(emailLabel) \
    X(passwordLabel) \
    X(signIn) \
    X(forgotPasswordLink) \
    X(noAccount) \
    X(createAccount) \
    X(biometricOfferTitle) \
    X(biometricOfferBody) \
    X(notNowAction) \
    X(enableAction) \
    X(forgotPasswordHint) \
    X(checkEmailToContinue) \
    X(sendAction) \
    /* Location and connection status */ \
    X(autoBadge) \
    X(fastestLocation) \
    X(statusNotConnected) \
    X(tapToConnect) \
    X(statusConnecting) \
    X(statusConnected) \
    X(configPreparing) \
    X(configPreparingHint) \
    X(statusDisconnecting) \
    X(couldNotConnect) \
    X(tryAgainAction) \
    X(connectAction) \
    X(autoFastestName) \
    /* App lock and PIN */ \
    X(appLockTitle) \
    X(appLockHint) \
    X(pinCodeLabel) \
    X(setPinCode) \
    X(changePin) \
    X(removePinLabel) \
    X(enterPin) \
    X(confirmPin) \
    X(pinMismatch) \
    X(incorrectPin) \
    X(pinCheckFailed) \
    X(unlockApp) \
    X(pinBackupHint) \
    X(troubleUnlocking) \
    X(continueButton) \
    X(pinWaitCountdown) \
    X(pinSaveFailed) \
    /* Speed test */ \
    X(testPing) \
    X(speedTestTitle) \
    X(speedTesting) \
    X(speedTestingLatency) \
    X(speedTestingDownload) \
    X(speedTestingUpload) \
    X(speedDone) \
    X(speedTestFailed) \
    X(speedLatency) \
    X(speedIdleHint) \
    X(speedComplete) \
    X(speedFailedHint) \
    X(speedDownload) \
    X(speedUpload) \
    X(speedStart) \
    X(speedAgain) \
    X(speedUnitMbps) \
    X(speedMbpsValue) \
    X(speedMsValue) \
    X(speedHistoryTitle) \
    /* Updates */ \
    X(updateAvailableTitle) \
    X(downloadingUpdate) \
    X(installAction) \
    X(rollBackToVersion) \
    X(rollBackTitle) \
    X(rollBackBody) \
    X(rollBackAction) \
    X(allowInstalls) \
    X(checkForUpdatesAction) \
    X(upToDate) \
    X(installingUpdate) \
    X(updateInstalled) \
    X(openAction) \
    X(pingUnavailable) \
    /* Connection actions and welcome */ \
    X(measuring) \
    X(disconnectAction) \
    X(continueWithOwnLink) \
    X(signInToUnlockServers) \
    X(welcomeQuestion) \
    X(haveAccount) \
    X(cancelAction) \
    /* Personalization */ \
    X(personalizationTitle) \
    X(accentColorLabel) \
    X(accentColorHint) \
    X(textSizeLabel) \
    X(reduceMotionLabel) \
    X(reduceMotionHint) \
    /* Confirmations */ \
    X(removeDeviceTitle) \
    X(removeDeviceBody) \
    X(removeServerTitle) \
    X(removeServerBody) \
    X(protocolUnsupported) \
    /* Subscription strip and locations */ \
    X(subscriptionRequiredTitle) \
    X(choosePlanAction) \
    X(choosePlanHint) \
    X(subscriptionActiveLabel) \
    X(subscriptionExpiredLabel) \
    X(choosePlanToConnect) \
    X(daysRemainingWord) \
    X(statusActive) \
    X(statusProtected) \
    X(chooseLocationAction) \
    X(unavailableLabel) \
    /* Navigation, settings titles, traffic */ \
    X(navHome) \
    X(navLocations) \
    X(navSettings) \
    X(settingsTitle) \
    X(accountTitle) \
    X(connectionTitle) \
    X(securityTitle) \
    X(notificationsTitle) \
    X(languageTitle) \
    X(supportTitle) \
    X(aboutTitle) \
    X(devicesTitle) \
    X(trafficLabel) \
    X(unlimitedLabel) \
    /* Renewal and units */ \
    X(subscriptionEnded) \
    X(renewDeadline) \
    X(gracePeriodHint) \
    X(awaitingRenewal) \
    X(unitGb) \
    X(unitMb) \
    /* Account, biometrics, connection and notification settings, devices */ \
    X(logOutAction) \
    X(biometricsTitle) \
    X(useBiometrics) \
    X(notAvailableOnDevice) \
    X(requireBiometrics) \
    X(whenOpeningApp) \
    X(confirmEnableBiometrics) \
    X(autoConnectTitle) \
    X(autoConnectOnLaunch) \
    X(autoConnectUntrustedWifi) \
    X(connectionModeTitle) \
    X(automaticLabel) \
    X(russianSitesDirect) \
    X(russianSitesDirectHint) \
    X(thisDevice) \
    X(noDevices) \
    X(connectionNotifications) \
    X(subscriptionNotifications) \
    X(subscriptionNotificationsHint) \
    /* Support */ \
    X(helpCenter) \
    X(contactTelegram) \
    X(contactEmail) \
    X(reportProblem) \
    X(readyMadeRequests) \
    X(templateConnectTitle) \
    X(templateConnectBody) \
    X(templateSpeedTitle) \
    X(templateSpeedBody) \
    X(templatePaymentTitle) \
    X(templatePaymentBody) \
    X(templateDevicesTitle) \
    X(templateDevicesBody) \
    X(templateSignInTitle) \
    X(templateSignInBody) \
    X(templateGenericBody) \
    X(supportNetworkLine) \
    X(supportStartedLine) \
    X(supportDetailsHeader) \
    X(emailCopied) \
    X(exportLogsAction) \
    /* About and subscription */ \
    X(versionLabel) \
    X(privacyPolicy) \
    X(termsOfService) \
    X(websiteLink) \
    X(subscriptionTitle) \
    X(untilLabel) \
    X(manageSubscription) \
    /* Update required and e-mail confirmation */ \
    X(updateRequiredTitle) \
    X(updateRequiredBody) \
    X(updateNowAction) \
    X(confirmEmailTitle) \
    X(codeSentBody) \
    X(codeFieldLabel) \
    X(confirmAction) \
    X(resendCodeAction) \
    X(resendCountdown) \
    X(codeSentTo) \
    X(checkSpam) \
    X(emailNotConfirmed) \
    X(emailConfirmed) \
    /* Error texts, and the log-export notice among them */ \
    X(errorEmailNotVerified) \
    X(errorWrongCode) \
    X(errorCodeExpired) \
    X(errorTooManyAttempts) \
    X(errorResendTooSoon) \
    X(errorEmailSendFailed) \
    X(logSaved) \
    X(errorNoInternet) \
    X(errorServiceUnavailable) \
    X(errorSessionExpired) \
    X(errorSubscriptionExpired) \
    X(errorSubscriptionRequired) \
    X(errorLocationUnavailable) \
    X(errorConnectionFailed) \
    X(errorInvalidCredentials) \
    X(errorEmailTaken) \
    X(errorWeakPassword) \
    X(errorAccessDenied) \
    X(errorUpdateRequired) \
    X(errorDeviceLimit) \
    X(errorTrafficLimit) \
    X(errorUnknown) \
    /* Own servers and server list */ \
    X(myServers) \
    X(addOwnLink) \
    X(addOwnLinkHint) \
    X(addAction) \
    X(invalidLink) \
    X(removeAction) \
    X(moreAction) \
    X(updatedLabel) \
    X(restartAction) \
    X(refreshServersAction) \
    X(serverListUpdated) \
    X(statusReconnecting) \
    X(sessionExpiredNotice) \
    /* Maintenance, offline, start-up */ \
    X(maintenanceTitle) \
    X(maintenanceBody) \
    X(offlineTitle) \
    X(offlineCachedData) \
    X(preparingConnection) \
    X(locationsCount) \
    /* Sharing and adding links */ \
    X(shareAction) \
    X(copyLinkAction) \
    X(linkCopied) \
    X(shareQrHint) \
    X(shareDevicesUsage) \
    X(shareTrafficUsage) \
    X(shareTrafficUnlimited) \
    X(shareSlotsFull) \
    X(shareNoSubscription) \
    X(deviceLimitReachedLabel) \
    X(errorShareCodeInvalid) \
    X(errorOwnSubscription) \
    X(sharedOwnerInactive) \
    X(sharedGroupName) \
    X(serversKeptForRun) \
    X(qrCode) \
    X(closeAction) \
    X(pasteAction) \
    X(httpsOnly) \
    /* Connectivity, updates, background */ \
    X(backOnline) \
    X(updatesTitle) \
    X(batteryOptTitle) \
    X(batteryOptBody) \
    X(batteryOptAction) \
    /* Command line */ \
    X(cliNotRunning) \
    X(cliStartFailed) \
    X(cliAlreadyRunning) \
    X(cliConnectionLost) \
    X(cliStillRunning) \
    X(cliStopped) \
    X(cliSessionLine) \
    X(cliAccountLine) \
    X(cliPhaseStarting) \
    X(cliPhaseSignedIn) \
    X(cliPhaseSignedOut) \
    X(cliPhaseGuest) \
    X(cliSignedInAs) \
    X(cliGuestStarted) \
    X(cliSignOutFirst) \
    X(cliSignInBusy) \
    X(cliPasswordPrompt) \
    X(cliNoPassword) \
    X(cliPinPrompt) \
    X(cliNewPinPrompt) \
    X(cliRepeatPinPrompt) \
    X(cliNoPin) \
    X(cliPinFormat) \
    X(cliPinUnavailable) \
    X(cliPinSet) \
    X(cliPinRemoved) \
    X(cliNoPinSet) \
    X(cliLocked) \
    X(cliUnlocked) \
    X(cliLogExportFailed) \
    X(cliUnknownCommand) \
    X(cliMissingCommand) \
    X(cliMissingArgument) \
    X(cliUnexpectedArgument) \
    X(cliHelpHint) \
    X(cliTunnelLine) \
    X(cliScreenLine) \
    X(cliColumnId) \
    X(cliColumnName) \
    X(cliColumnCountry) \
    X(cliColumnStatus) \
    X(cliOnline) \
    X(cliOffline) \
    X(cliMilliseconds) \
    X(cliLatencyBeforeConnection) \
    X(cliNoLocations) \
    X(cliFigureLine) \
    X(cliMegabits) \
    X(cliPartialFigure) \
    X(cliNotMeasured) \
    X(cliSpeedSample) \
    X(cliColumnTime) \
    X(cliColumnLocation) \
    X(cliNoSpeedTests) \
    X(cliSpeedTestStopped) \
    X(cliNoServers) \
    X(cliServerGroupLine) \
    X(cliKindLink) \
    X(cliKindSubscription) \
    X(cliKindShared) \
    X(cliGroupRemoved) \
    X(cliUnknownGroup) \
    X(cliNothingToRefresh) \
    X(cliSingleLinkGroup) \
    X(cliUnknownRoute) \
    X(cliRouteRedirected) \
    X(demoEngineNotice) \
    X(cliConnectionLine) \
    X(cliLocationLine) \
    X(cliLatencyLine) \
    X(cliUnknownLocation) \
    X(cliConnectedTo) \
    X(cliConnectingTo) \
    X(cliDisconnected) \
    X(cliCodeSent) \
    X(cliCodeNotSent) \
    X(cliNoPendingEmail) \
    X(cliCodeFormat) \
    X(cliSignInFirst) \
    X(cliColumnPlatform) \
    X(cliUnknownDevice) \
    X(cliCurrentDeviceKept) \
    X(cliDeviceRemoved) \
    X(cliSubscriptionLine) \
    X(cliSubscriptionActiveUntil) \
    X(cliSubscriptionActive) \
    X(cliSubscriptionInactive) \
    X(cliNoSubscription) \
    /* Navigation */ \
    X(pageNotFound)
// clang-format on

// One language's texts. The seven instances are compile-time constants (one
// source file per language); lookup by language is an array index.
//
// Texts are whole sentences: values go in by replacing tokens such as "{email}"
// (TextFormat::fill), and counts and amounts are joined to their word with one
// space (TextFormat::join). There are no plural forms.
struct AppStrings {
#define HC_APP_STRING_FIELD(key) QStringView key;
    HC_APP_STRING_KEYS(HC_APP_STRING_FIELD)
#undef HC_APP_STRING_FIELD

#define HC_APP_STRING_COUNT(key) +1
    static constexpr std::size_t keyCount = 0 HC_APP_STRING_KEYS(HC_APP_STRING_COUNT);
#undef HC_APP_STRING_COUNT

    struct Key {
        const char* name;
        QStringView AppStrings::*field;
    };

    // Every field with its name, in declaration order.
    static constexpr std::array<Key, keyCount> keys() {
#define HC_APP_STRING_KEY(key) Key{#key, &AppStrings::key},
        return {HC_APP_STRING_KEYS(HC_APP_STRING_KEY)};
#undef HC_APP_STRING_KEY
    }

    // True when no text is missing; each language's table asserts it at compile time.
    constexpr bool isComplete() const {
        for (const Key& key : keys()) {
            if ((this->*key.field).isEmpty()) return false;
        }
        return true;
    }

    static const AppStrings en;
    static const AppStrings ru;
    static const AppStrings es;
    static const AppStrings de;
    static const AppStrings fr;
    static const AppStrings pt;
    static const AppStrings tr;

    // The instance for `language`.
    static const AppStrings& of(AppLanguage language);
};
