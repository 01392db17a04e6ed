#pragma once

#include "features/auth/auth_form.h"

#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

class QJSEngine;
class QQmlEngine;
class SessionController;

// The password reset request. Once Core has taken it, "Send" stays off for as long as
// the screen is shown.
class ForgotPasswordController : public AuthForm {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_DISABLE_COPY_MOVE(ForgotPasswordController)
    Q_PROPERTY(bool sent READ sent NOTIFY changed)
public:
    ForgotPasswordController(SessionController& session, LanguageController& language,
                             QObject* parent = nullptr);

    bool sent() const { return m_sent; }
    Q_INVOKABLE void openWith(const QString& email);
    Q_INVOKABLE void submit();
    QCoro::Task<> requestReset();

    static ForgotPasswordController* create(QQmlEngine* engine, QJSEngine*);

private:
    SessionController& m_session;
    bool m_sent = false;
};
