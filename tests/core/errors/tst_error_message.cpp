#include "core/errors/error_message.h"
#include "core/i18n/app_strings.h"

#include <QTest>

#include <stdexcept>

using E = AppErrorKind;

class TestErrorMessage : public QObject {
    Q_OBJECT
private slots:
    void englishTexts_data() {
        QTest::addColumn<AppErrorKind>("kind");
        QTest::addColumn<QString>("text");
        QTest::newRow("noInternet") << E::noInternet << "No internet connection";
        QTest::newRow("unavailable")
            << E::unavailable << "HALCYRENE temporarily unavailable.\nCheck your connection and try again.";
        QTest::newRow("sessionExpired") << E::sessionExpired << "Session expired";
        QTest::newRow("subscriptionExpired") << E::subscriptionExpired << "Subscription expired";
        QTest::newRow("subscriptionRequired") << E::subscriptionRequired << "Subscription required";
        QTest::newRow("locationUnavailable") << E::locationUnavailable << "Location unavailable";
        QTest::newRow("connectionFailed") << E::connectionFailed << "Connection failed";
        QTest::newRow("invalidCredentials") << E::invalidCredentials << "Incorrect email or password";
        QTest::newRow("emailTaken") << E::emailTaken << "An account with this email already exists";
        QTest::newRow("weakPassword") << E::weakPassword << "Password must be at least 10 characters";
        QTest::newRow("accessDenied") << E::accessDenied << "Access denied";
        QTest::newRow("deviceLimitReached") << E::deviceLimitReached << "Device limit reached for your plan";
        QTest::newRow("trafficLimitReached")
            << E::trafficLimitReached << "Traffic limit reached for this period";
        QTest::newRow("shareInvalid") << E::shareInvalid << "This code is invalid or has expired";
        QTest::newRow("shareOwnSubscription") << E::shareOwnSubscription << "This is your own subscription";
        QTest::newRow("emailNotVerified")
            << E::emailNotVerified
            << QString::fromUtf8("Confirm your email to sign in \u2014 we've sent you a code.");
        QTest::newRow("codeInvalid") << E::codeInvalid << "Wrong code";
        QTest::newRow("codeExpired") << E::codeExpired
                                     << QString::fromUtf8("The code has expired \u2014 request a new one");
        QTest::newRow("codeTooManyAttempts")
            << E::codeTooManyAttempts << QString::fromUtf8("Too many attempts \u2014 request a new code");
        QTest::newRow("resendTooSoon") << E::resendTooSoon << "Wait a minute before sending again";
        QTest::newRow("emailSendFailed") << E::emailSendFailed << "Couldn't send the email. Try again later.";
        QTest::newRow("unknown") << E::unknown << "Something went wrong";
    }
    void englishTexts() {
        QFETCH(AppErrorKind, kind);
        QFETCH(QString, text);
        QCOMPARE(messageFor(AppException(kind), AppStrings::en), text);
    }

    void followsTheCatalogue() {
        QCOMPARE(messageFor(AppException(E::codeInvalid), AppStrings::de),
                 AppStrings::de.errorWrongCode.toString());
        QVERIFY(AppStrings::de.errorWrongCode != AppStrings::en.errorWrongCode);
    }

    void detailMessageOnlyForUnknown() {
        QCOMPARE(messageFor(AppException(E::unknown, QStringLiteral("Disk full")), AppStrings::en),
                 QStringLiteral("Disk full"));
        QCOMPARE(messageFor(AppException(E::emailNotVerified, QStringLiteral("sent")), AppStrings::en),
                 AppStrings::en.errorEmailNotVerified.toString());
    }

    void otherErrorsReadAsUnavailable() {
        const QString unavailable = AppStrings::en.errorServiceUnavailable.toString();
        QCOMPARE(messageFor(std::make_exception_ptr(std::runtime_error("raw text")), AppStrings::en),
                 unavailable);
        QCOMPARE(messageFor(std::exception_ptr(), AppStrings::en), unavailable);
        QCOMPARE(messageFor(std::make_exception_ptr(AppException(E::accessDenied)), AppStrings::en),
                 QStringLiteral("Access denied"));
    }
};

QTEST_GUILESS_MAIN(TestErrorMessage)
#include "tst_error_message.moc"
