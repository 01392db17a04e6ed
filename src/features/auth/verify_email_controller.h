#pragma once

#include "features/auth/code_form.h"

#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

class QJSEngine;
class QQmlEngine;
class SessionController;

// The code screen after a sign-in or registration that Core wants confirmed. The
// address comes with the route, and whether its code went out; a confirmed code signs
// the account in, and the phase change moves the user on.
class VerifyEmailController : public CodeForm {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_DISABLE_COPY_MOVE(VerifyEmailController)
    // The code e-mail failed and no resend has worked since: the warning line.
    Q_PROPERTY(bool sendFailed READ sendFailed NOTIFY changed)
public:
    VerifyEmailController(SessionController& session, LanguageController& language,
                          std::chrono::milliseconds tick = std::chrono::seconds(1),
                          QObject* parent = nullptr);

    bool sendFailed() const { return !m_sent; }
    Q_INVOKABLE void open(const QString& email, bool sent);

    static VerifyEmailController* create(QQmlEngine* engine, QJSEngine*);

protected:
    QCoro::Task<> confirmCode(QString code) override;
    QCoro::Task<> requestCode() override;

private:
    SessionController& m_session;
};
