#pragma once

#include "features/auth/screen_visit.h"

#include <QObject>
#include <QString>

#include <exception>
#include <optional>

class LanguageController;

// What the sign-in, registration and reset forms have in common: the fields, the busy
// flag and the one error line, and a visit per showing of the screen (open() when it is
// shown, close() when it goes), so a late answer never reaches a form that has gone.
class AuthForm : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString email READ email WRITE setEmail NOTIFY changed)
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
public:
    QString email() const { return m_email; }
    void setEmail(const QString& email);
    QString password() const { return m_password; }
    void setPassword(const QString& password);
    bool busy() const { return m_busy; }
    QString errorText() const { return m_errorText.value_or(QString()); }

    // A fresh, empty form.
    Q_INVOKABLE void open();
    // Cancels the form's request; the password is forgotten.
    Q_INVOKABLE void close();

signals:
    void changed();

protected:
    explicit AuthForm(LanguageController& language, QObject* parent = nullptr);

    // Starts a request: busy, no error. Gives the visit to check after each wait.
    quint64 begin();
    // The request has ended, with this failure when it failed.
    void finish(std::exception_ptr failure = nullptr);
    void setError(const QString& text);

    LanguageController& m_language;
    ScreenVisit m_visit;
    QString m_email;
    QString m_password;
    bool m_busy = false;
    std::optional<QString> m_errorText;
};
