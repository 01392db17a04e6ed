#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

class Navigator;
class QJSEngine;
class QQmlEngine;
class SessionController;
class SubscriptionValue;
class UserProfileValue;

// The account screen: who is signed in, whether the address is confirmed, whether the
// subscription runs, and sign-out; a guest is offered sign-in instead. It follows the
// session and the profile and subscription values, so it changes as they do.
class AccountController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_DISABLE_COPY_MOVE(AccountController)
    Q_PROPERTY(bool guest READ guest NOTIFY changed)
    // The profile's address, else the session's, else empty.
    Q_PROPERTY(QString email READ email NOTIFY changed)
    // The profile says whether the address is confirmed.
    Q_PROPERTY(bool verificationKnown READ verificationKnown NOTIFY changed)
    Q_PROPERTY(bool emailVerified READ emailVerified NOTIFY changed)
    // Unconfirmed, and Core can confirm it by code.
    Q_PROPERTY(bool canConfirmEmail READ canConfirmEmail NOTIFY changed)
    Q_PROPERTY(bool subscriptionActive READ subscriptionActive NOTIFY changed)
    Q_PROPERTY(bool signingOut READ signingOut NOTIFY changed)
public:
    AccountController(SessionController& session, UserProfileValue& profile, SubscriptionValue& subscription,
                      Navigator& navigator, QObject* parent = nullptr);

    bool guest() const;
    QString email() const;
    bool verificationKnown() const;
    bool emailVerified() const;
    bool canConfirmEmail() const;
    bool subscriptionActive() const;
    bool signingOut() const { return m_signingOut; }

    // The screen is shown: the values it follows are observed (fetched if they never were).
    Q_INVOKABLE void open();
    // A guest leaves guest mode for the sign-in screen.
    Q_INVOKABLE void signIn();
    // Signs out, Core reached or not, and shows the sign-in screen.
    Q_INVOKABLE void logOut();

    QCoro::Task<> leaveGuestMode();
    QCoro::Task<> signOut();

    static AccountController* create(QQmlEngine* engine, QJSEngine*);

signals:
    void changed();

private:
    SessionController& m_session;
    UserProfileValue& m_profile;
    SubscriptionValue& m_subscription;
    Navigator& m_navigator;
    bool m_signingOut = false;
};
