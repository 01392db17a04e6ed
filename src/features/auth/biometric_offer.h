#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include <functional>

class BiometricService;
class LanguageController;
class QJSEngine;
class QQmlEngine;

// After the first sign-in of an installation on a computer with biometric unlock:
// one question, never repeated, whether to use it. It belongs to the window, not to
// the sign-in screen, which is gone by the time the question is asked. Saying yes
// passes the same check as the security settings' switch: a PIN first when there is
// none, then the system prompt.
class BiometricOffer : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_DISABLE_COPY_MOVE(BiometricOffer)
    // The question is on screen.
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
public:
    // Opens the PIN set-up with `subtitle` and tells whether a PIN was stored.
    using SetUpPin = std::function<QCoro::Task<bool>(QString subtitle)>;

    BiometricOffer(BiometricService& biometrics, LanguageController& language, SetUpPin setUpPin,
                   QObject* parent = nullptr);

    bool shown() const { return m_shown; }

    // After a sign-in from the sign-in screen.
    void start();
    QCoro::Task<> offer();
    // The user's answer; closing the question any other way is a no.
    Q_INVOKABLE void answer(bool yes);
    QCoro::Task<> accept();

    static BiometricOffer* create(QQmlEngine* engine, QJSEngine*);

signals:
    void changed();
    // A short message for the window (biometrics turned out to be unavailable).
    void notice(const QString& text);
    // The outcome of an answer, for whoever waits on it.
    void settled(bool enabled);

private:
    void setShown(bool shown);

    BiometricService& m_biometrics;
    LanguageController& m_language;
    SetUpPin m_setUpPin;
    bool m_shown = false;
    bool m_running = false;
};
