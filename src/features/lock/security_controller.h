#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

class BiometricService;
class LanguageController;
class PinScreens;
class PinService;
class QJSEngine;
class QQmlEngine;

// The security screen (/settings/security): setting, changing and removing the PIN, and
// biometric unlock. Changing or removing the PIN always asks for the current one first.
// The preferences are read when the screen opens; afterwards it follows its own changes.
class SecurityController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_DISABLE_COPY_MOVE(SecurityController)
    Q_PROPERTY(bool pinEnabled READ pinEnabled NOTIFY changed)
    Q_PROPERTY(bool biometricOn READ biometricOn NOTIFY changed)
    Q_PROPERTY(bool biometricAvailable READ biometricAvailable NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    // A short message under the cards ("Not available on this device"); empty: none.
    Q_PROPERTY(QString notice READ notice NOTIFY changed)
public:
    SecurityController(PinService& pins, PinScreens& screens, BiometricService& biometrics,
                       LanguageController& language, QObject* parent = nullptr);

    bool pinEnabled() const { return m_pinEnabled; }
    bool biometricOn() const { return m_biometricOn; }
    bool biometricAvailable() const { return m_biometricAvailable; }
    bool busy() const { return m_busy; }
    QString notice() const { return m_notice; }

    Q_INVOKABLE void opened();
    Q_INVOKABLE void pinCardTapped();
    Q_INVOKABLE void removePinTapped();
    Q_INVOKABLE void biometricSwitched(bool on);

    QCoro::Task<> refresh();
    QCoro::Task<> setUpPin();
    QCoro::Task<> removePin();
    QCoro::Task<> toggleBiometric(bool on);

    static SecurityController* create(QQmlEngine* engine, QJSEngine*);

signals:
    void changed();

private:
    PinService& m_pins;
    PinScreens& m_screens;
    BiometricService& m_biometrics;
    LanguageController& m_language;
    bool m_pinEnabled = false;
    bool m_biometricOn = false;
    bool m_biometricAvailable = false;
    bool m_busy = false;
    QString m_notice;
    // Raised each time the screen opens: an availability answer for an earlier opening is dropped.
    quint64 m_opening = 0;
};
