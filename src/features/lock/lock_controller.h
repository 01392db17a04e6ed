#pragma once

#include "features/lock/pin_entry_model.h"
#include "features/lock/pin_setup_model.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

class AppLock;
class BiometricService;
class LanguageController;
class PinService;
class SessionController;
class QJSEngine;
class QQmlEngine;

// The lock screen: the PIN pad, biometric unlock and the sign-out escape. A new PIN asked
// for after a biometric check (none was set) is typed on this screen too, above the lock,
// never on a page under it.
class LockController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_DISABLE_COPY_MOVE(LockController)
    Q_PROPERTY(bool locked READ locked NOTIFY lockedChanged)
    Q_PROPERTY(bool pinEnabled READ pinEnabled NOTIFY settingsChanged)
    Q_PROPERTY(bool biometricEnabled READ biometricEnabled NOTIFY settingsChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(bool setupShown READ setupShown NOTIFY setupShownChanged)
    Q_PROPERTY(PinEntryModel* entry READ entry CONSTANT)
    Q_PROPERTY(PinSetupModel* setup READ setup CONSTANT)
public:
    LockController(AppLock& lock, PinService& pins, BiometricService& biometrics, SessionController& session,
                   LanguageController& language, QObject* parent = nullptr);

    bool locked() const;
    bool pinEnabled() const;
    bool biometricEnabled() const;
    bool busy() const { return m_busy; }
    bool setupShown() const { return m_setupShown; }
    PinEntryModel* entry() { return &m_entry; }
    PinSetupModel* setup() { return &m_setup; }

    // The lock screen's first frame is up: biometric unlock starts by itself.
    Q_INVOKABLE void screenShown();
    Q_INVOKABLE void startBiometric();
    Q_INVOKABLE void logOut();

    QCoro::Task<> tryBiometric();
    QCoro::Task<> escape();

    static LockController* create(QQmlEngine* engine, QJSEngine*);

signals:
    void lockedChanged();
    void settingsChanged();
    void busyChanged();
    void setupShownChanged();

private:
    void setBusy(bool busy);
    void setSetupShown(bool shown);
    void lockChanged();

    AppLock& m_lock;
    PinService& m_pins;
    BiometricService& m_biometrics;
    SessionController& m_session;
    LanguageController& m_language;
    PinEntryModel m_entry;
    PinSetupModel m_setup;
    bool m_busy = false;
    bool m_setupShown = false;
    // Raised each time the lock closes or opens: work of an earlier lock stops.
    quint64 m_round = 0;
};
