#pragma once

#include "features/auth/auth_form.h"

#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

class Navigator;
class QJSEngine;
class QQmlEngine;
class SessionController;

// The registration screen. Core either signs the new account in at once or wants the
// address confirmed first, which leads to the code screen (told whether the code went
// out). Password rules are Core's.
class RegisterController : public AuthForm {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_DISABLE_COPY_MOVE(RegisterController)
public:
    RegisterController(SessionController& session, LanguageController& language, Navigator& navigator,
                       QObject* parent = nullptr);

    Q_INVOKABLE void submit();
    QCoro::Task<> signUp();

    static RegisterController* create(QQmlEngine* engine, QJSEngine*);

private:
    SessionController& m_session;
    Navigator& m_navigator;
};
