#pragma once

#include "features/auth/countdown.h"
#include "features/auth/screen_visit.h"

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <exception>

class LanguageController;

// A six-digit code mailed to an address: the field (digits only, at most six; the sixth
// confirms), the busy flag, an error and an information line, and the wait before
// another code may be asked for. The code screen after sign-in or registration and the
// account's confirmation sheet differ only in whom they ask.
class CodeForm : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString email READ email NOTIFY changed)
    Q_PROPERTY(QString code READ code WRITE setCode NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    Q_PROPERTY(QString infoText READ infoText NOTIFY changed)
    Q_PROPERTY(int secondsLeft READ secondsLeft NOTIFY changed)
    // Whether a code went out (the field is of use).
    Q_PROPERTY(bool sent READ sent NOTIFY changed)
public:
    static constexpr int codeLength = 6;

    QString email() const { return m_email; }
    QString code() const { return m_code; }
    // Keeps the digits of `text`, at most six; reaching six confirms.
    void setCode(const QString& text);
    bool busy() const { return m_busy; }
    QString errorText() const { return m_errorText; }
    QString infoText() const { return m_infoText; }
    int secondsLeft() const { return m_countdown.secondsLeft(); }
    bool sent() const { return m_sent; }

    Q_INVOKABLE void confirm();
    Q_INVOKABLE void resend();
    // The form has gone: its countdown stops, late answers are dropped.
    Q_INVOKABLE void close();

signals:
    void changed();

protected:
    CodeForm(LanguageController& language, std::chrono::milliseconds tick, QObject* parent = nullptr);

    // A new showing for `email`; `sent` starts the countdown.
    quint64 openFor(const QString& email, bool sent);
    virtual QCoro::Task<> confirmCode(QString code) = 0;
    virtual QCoro::Task<> requestCode() = 0;
    virtual bool canConfirm() const { return true; }

    quint64 begin();
    // A failure of a confirmation: the error line, and no code left after a wrong one.
    void failConfirmation(std::exception_ptr failure);
    void finish();
    void markSent();

    LanguageController& m_language;
    ScreenVisit m_visit;
    Countdown m_countdown;
    QString m_email;
    QString m_code;
    QString m_errorText;
    QString m_infoText;
    bool m_busy = false;
    bool m_sent = false;
};
