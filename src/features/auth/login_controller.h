#pragma once

#include "features/auth/auth_form.h"

#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

class BiometricOffer;
class ForcedLogoutReason;
class Navigator;
class QJSEngine;
class QQmlEngine;
class SessionController;

// The sign-in screen. Signing in is the session's (time limit, tokens, product event);
// navigation after success follows its phase. An address not confirmed yet leads to
// the code screen; a sign-in that worked may be followed by the biometric offer.
class LoginController : public AuthForm {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_DISABLE_COPY_MOVE(LoginController)
public:
    LoginController(SessionController& session, ForcedLogoutReason& reason, LanguageController& language,
                    Navigator& navigator, BiometricOffer& offer, QObject* parent = nullptr);

    // The screen's entry point; the outcome shows in busy and errorText.
    Q_INVOKABLE void submit();
    // Why the last session ended without the user asking, once; empty when it didn't.
    Q_INVOKABLE QString takeForcedLogoutNotice();

    QCoro::Task<> signIn();

    static LoginController* create(QQmlEngine* engine, QJSEngine*);

private:
    SessionController& m_session;
    ForcedLogoutReason& m_reason;
    Navigator& m_navigator;
    BiometricOffer& m_offer;
};
