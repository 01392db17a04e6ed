#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include <optional>

class ForcedLogoutReason;
class LanguageController;
class QJSEngine;
class QQmlEngine;
class SessionController;

// The sign-in screen's form, busy state and error line. Signing in is the session's
// (time limit, tokens, product event); navigation after success follows its phase.
class LoginController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_DISABLE_COPY_MOVE(LoginController)
    Q_PROPERTY(QString email READ email WRITE setEmail NOTIFY changed)
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
public:
    LoginController(SessionController& session, ForcedLogoutReason& reason, LanguageController& language,
                    QObject* parent = nullptr);

    QString email() const { return m_email; }
    void setEmail(const QString& email);
    QString password() const { return m_password; }
    void setPassword(const QString& password);
    bool busy() const { return m_busy; }
    QString errorText() const { return m_errorText.value_or(QString()); }

    // The screen's entry point; the outcome shows in busy and errorText.
    Q_INVOKABLE void submit();
    // Why the last session ended without the user asking, once; empty when it didn't.
    Q_INVOKABLE QString takeForcedLogoutNotice();

    QCoro::Task<> signIn();

    static LoginController* create(QQmlEngine* engine, QJSEngine*);

signals:
    void changed();

private:
    SessionController& m_session;
    ForcedLogoutReason& m_reason;
    LanguageController& m_language;
    QString m_email;
    QString m_password;
    bool m_busy = false;
    std::optional<QString> m_errorText;
};
