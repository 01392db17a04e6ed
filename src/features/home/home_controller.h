#pragma once

#include "features/home/connected_clock.h"
#include "features/home/home_status.h"

#include <QColor>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include <functional>

class ConnectionController;
class CustomServerController;
class LanguageController;
class LocationsValue;
class Navigator;
class QJSEngine;
class QQmlEngine;
class SessionController;
class SubscriptionValue;

// The home screen's state and actions. It reads the connection service, the
// subscription and locations values, the user's own servers and the session, and works
// out what the screen shows: the location header, the status block or the wall, the
// connect button's state, the subscription card and the server list. Every action goes
// to the connection service, the custom servers, the values or navigation; the
// connection's own rules (selection at start, lookup, subscription rule, removal of the
// selected group) are the service's.
//
// Life cycle: built when the screen first reads it, lives for the run.
class HomeController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_DISABLE_COPY_MOVE(HomeController)
    Q_PROPERTY(ConnectionStatuses::ConnectionStatus status READ status NOTIFY changed)
    Q_PROPERTY(bool demo READ demo NOTIFY changed)
    Q_PROPERTY(bool guest READ guest NOTIFY changed)
    // The status block (or the wall in its place).
    Q_PROPERTY(HomeStatusBlocks::Wall wall READ wall NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY changed)
    Q_PROPERTY(HomeStatusBlocks::Action action READ action NOTIFY changed)
    Q_PROPERTY(QString actionText READ actionText NOTIFY changed)
    Q_PROPERTY(bool buttonEnabled READ buttonEnabled NOTIFY changed)
    Q_PROPERTY(bool restartEnabled READ restartEnabled NOTIFY changed)
    // For screen readers: what pressing the button does, and the state it is in.
    Q_PROPERTY(QString buttonName READ buttonName NOTIFY changed)
    // The connect button's colours: the flag's pair, cyan for the auto entry.
    Q_PROPERTY(QColor primaryColor READ primaryColor NOTIFY changed)
    Q_PROPERTY(QColor secondaryColor READ secondaryColor NOTIFY changed)
    // The location header.
    Q_PROPERTY(QString locationKicker READ locationKicker NOTIFY changed)
    Q_PROPERTY(QString locationTitle READ locationTitle NOTIFY changed)
    Q_PROPERTY(QString countryCode READ countryCode NOTIFY changed)
    Q_PROPERTY(bool locationIsAuto READ locationIsAuto NOTIFY changed)
    Q_PROPERTY(bool pickerOpen READ pickerOpen NOTIFY changed)
    // The own server group whose removal waits for the user's answer; empty when none.
    Q_PROPERTY(QString removingGroup READ removingGroup NOTIFY changed)
    // The subscription card: tone 0 dimmed, 1 warning.
    Q_PROPERTY(QString cardTitle READ cardTitle NOTIFY changed)
    Q_PROPERTY(QString cardSubtitle READ cardSubtitle NOTIFY changed)
    Q_PROPERTY(int cardTone READ cardTone NOTIFY changed)
    Q_PROPERTY(bool cardTappable READ cardTappable NOTIFY changed)
    // The server list: rows {id, name, code, latency, online, current, isAuto, custom,
    // groupId, header} where a header row names a group of own servers.
    Q_PROPERTY(bool listLoading READ listLoading NOTIFY changed)
    Q_PROPERTY(QString listError READ listError NOTIFY changed)
    Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)
public:
    struct Settings {
        // Milliseconds on a monotonic clock, and the wall clock.
        std::function<qint64()> monotonicNow;
        std::function<QDateTime()> wallNow;
        int clockIntervalMs = 1000;
    };
    struct Inputs {
        ConnectionController& connection;
        SubscriptionValue& subscription;
        LocationsValue& locations;
        CustomServerController& servers;
        SessionController& session;
        LanguageController& language;
        Navigator& navigator;
    };

    explicit HomeController(const Inputs& inputs);
    HomeController(const Inputs& inputs, Settings settings, QObject* parent = nullptr);
    ~HomeController() override;

    ConnectionStatus status() const;
    bool demo() const;
    bool guest() const;
    HomeStatusBlocks::Wall wall() const { return m_block.wall; }
    QString title() const { return m_block.title; }
    QString subtitle() const { return m_block.subtitle; }
    HomeStatusBlocks::Action action() const { return m_block.action; }
    QString actionText() const { return m_block.actionText; }
    bool buttonEnabled() const { return m_block.buttonEnabled; }
    bool restartEnabled() const { return m_block.restartEnabled; }
    QString buttonName() const;
    QColor primaryColor() const;
    QColor secondaryColor() const;
    QString locationKicker() const;
    QString locationTitle() const;
    QString countryCode() const;
    bool locationIsAuto() const;
    bool pickerOpen() const { return m_pickerOpen; }
    QString removingGroup() const { return m_removingGroup; }
    QString cardTitle() const { return m_cardTitle; }
    QString cardSubtitle() const { return m_cardSubtitle; }
    int cardTone() const { return m_cardTone; }
    bool cardTappable() const { return m_cardTappable; }
    bool listLoading() const;
    QString listError() const;
    QVariantList rows() const;

    // The connect button.
    Q_INVOKABLE void press();
    // The action under the status or on the wall.
    Q_INVOKABLE void runAction();
    Q_INVOKABLE void restart();
    // Fresh locations and subscription; the notice tells how it went once the list is in.
    Q_INVOKABLE void refresh();
    // A row of the list or the picker.
    Q_INVOKABLE void choose(const QString& locationId);
    Q_INVOKABLE void refreshGroup(const QString& groupId);
    // Asks the user to confirm the removal of a group (removingGroup); the answer removes it
    // or not. Removing disconnects when the connection runs through the group, and moves
    // the selection off it.
    Q_INVOKABLE void askRemoveGroup(const QString& groupId);
    Q_INVOKABLE void answerRemoveGroup(bool remove);
    QCoro::Task<> removeCustomGroup(QString groupId);
    Q_INVOKABLE void openSubscription();
    Q_INVOKABLE void signInFromGuest();
    // The location header: only with the list in; a second open while open does nothing.
    Q_INVOKABLE bool openPicker();
    Q_INVOKABLE void closePicker();

    static HomeController* create(QQmlEngine* engine, QJSEngine*);

signals:
    void changed();
    // A transient notice (two seconds).
    void notice(const QString& text);
    // A sheet that is not built yet was asked for ("addServer", "share", "update").
    void sheetRequested(const QString& name);

private:
    void recompute();
    void recomputeCard();
    void onLocations();
    bool subscriptionAllows() const;
    qint64 monotonicNow() const;
    QDateTime wallNow() const;

    Inputs m_in;
    Settings m_settings;
    HomeStatusBlock m_block;
    ConnectedClock m_clock;
    QTimer m_tick;
    bool m_pickerOpen = false;
    QString m_removingGroup;
    bool m_refreshPending = false;
    QString m_cardTitle;
    QString m_cardSubtitle;
    int m_cardTone = 0;
    bool m_cardTappable = true;
};
