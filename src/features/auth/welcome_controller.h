#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

class Navigator;
class QJSEngine;
class QQmlEngine;
class SessionController;

// The first choice of a new installation: an account, sign-in, or own links as a guest.
// Each choice is remembered, so the redirect sends later sign-outs to sign-in instead.
class WelcomeController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_DISABLE_COPY_MOVE(WelcomeController)
public:
    WelcomeController(Navigator& navigator, SessionController& session, QObject* parent = nullptr);

    // Remembers the choice, then goes to `route` ("/login" or "/register") if the welcome
    // screen is still shown.
    QCoro::Task<> choose(QString route);
    QCoro::Task<> continueAsGuest();

    Q_INVOKABLE void signIn();
    Q_INVOKABLE void createAccount();
    Q_INVOKABLE void useOwnLinks();

    static WelcomeController* create(QQmlEngine* engine, QJSEngine*);

private:
    Navigator& m_navigator;
    SessionController& m_session;
};
