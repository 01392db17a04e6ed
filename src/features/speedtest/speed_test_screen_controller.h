#pragma once

#include "features/speedtest/speed_test_history_model.h"
#include "features/speedtest/speed_test_view.h"
#include "services/speedtest/speed_test_status.h"

#include <QColor>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

class LanguageController;
class QJSEngine;
class QQmlEngine;
class SpeedTestController;

// The speed test screen's state and its one action. It shows the application's speed
// test (SpeedTestController), which a command may have started as well; the rules of a
// run are the controller's, the words and the stepper are SpeedTestView's.
//
// `changed` follows the status and the figures; `liveChanged` the live rate and the
// progress, a few times a second while a transfer runs.
//
// Life cycle: built when the screen first reads it, lives for the run.
class SpeedTestScreenController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_DISABLE_COPY_MOVE(SpeedTestScreenController)
    Q_PROPERTY(SpeedTestStatuses::SpeedTestStatus status READ status NOTIFY changed)
    Q_PROPERTY(bool running READ running NOTIFY changed)
    Q_PROPERTY(QString phaseLabel READ phaseLabel NOTIFY changed)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY changed)
    Q_PROPERTY(SpeedTestViews::MeterState meterState READ meterState NOTIFY changed)
    Q_PROPERTY(QString buttonText READ buttonText NOTIFY changed)
    Q_PROPERTY(bool buttonEnabled READ buttonEnabled NOTIFY changed)
    Q_PROPERTY(QString latencyText READ latencyText NOTIFY changed)
    Q_PROPERTY(QString downloadText READ downloadText NOTIFY changed)
    Q_PROPERTY(QString uploadText READ uploadText NOTIFY changed)
    // 0 latency, 1 download, 2 upload; -1 none.
    Q_PROPERTY(int highlightedCard READ highlightedCard NOTIFY changed)
    Q_PROPERTY(SpeedTestViews::StepState latencyStep READ latencyStep NOTIFY changed)
    Q_PROPERTY(SpeedTestViews::StepState downloadStep READ downloadStep NOTIFY changed)
    Q_PROPERTY(SpeedTestViews::StepState uploadStep READ uploadStep NOTIFY changed)
    Q_PROPERTY(bool firstConnectorLit READ firstConnectorLit NOTIFY changed)
    Q_PROPERTY(bool secondConnectorLit READ secondConnectorLit NOTIFY changed)
    Q_PROPERTY(bool progressVisible READ progressVisible NOTIFY changed)
    Q_PROPERTY(bool progressIndeterminate READ progressIndeterminate NOTIFY changed)
    // What the gauge rises to: the live rate while a transfer runs, the final figure after.
    Q_PROPERTY(double meterValue READ meterValue NOTIFY liveChanged)
    Q_PROPERTY(double progress READ progress NOTIFY liveChanged)
    Q_PROPERTY(SpeedTestHistoryModel* history READ history CONSTANT)
    // The colour code of the gauge, the label and the steps.
    Q_PROPERTY(QColor idleColor READ idleColor CONSTANT)
    Q_PROPERTY(QColor runningColor READ runningColor CONSTANT)
    Q_PROPERTY(QColor doneColor READ doneColor CONSTANT)
    Q_PROPERTY(QColor failedColor READ failedColor CONSTANT)
public:
    SpeedTestScreenController(SpeedTestController& speedTest, LanguageController& language,
                              SpeedTestHistoryModel* history, QObject* parent = nullptr);
    ~SpeedTestScreenController() override;

    SpeedTestStatus status() const;
    bool running() const;
    QString phaseLabel() const { return m_view.phaseLabel; }
    QString subtitle() const { return m_view.subtitle; }
    MeterState meterState() const { return m_view.meter; }
    QString buttonText() const { return m_view.buttonText; }
    bool buttonEnabled() const { return m_view.buttonEnabled; }
    QString latencyText() const { return m_view.cards[0]; }
    QString downloadText() const { return m_view.cards[1]; }
    QString uploadText() const { return m_view.cards[2]; }
    int highlightedCard() const { return m_view.highlightedCard; }
    StepState latencyStep() const { return m_view.steps[0]; }
    StepState downloadStep() const { return m_view.steps[1]; }
    StepState uploadStep() const { return m_view.steps[2]; }
    bool firstConnectorLit() const { return m_view.connectorsLit[0]; }
    bool secondConnectorLit() const { return m_view.connectorsLit[1]; }
    bool progressVisible() const { return m_view.progressVisible; }
    bool progressIndeterminate() const { return m_view.progressIndeterminate; }
    double meterValue() const;
    double progress() const;
    SpeedTestHistoryModel* history() const { return m_history; }
    QColor idleColor() const;
    QColor runningColor() const;
    QColor doneColor() const;
    QColor failedColor() const;

    // The button: starts a test; nothing while one runs.
    Q_INVOKABLE void start();

    static SpeedTestScreenController* create(QQmlEngine* engine, QJSEngine*);

signals:
    void changed();
    void liveChanged();

private:
    void recompute();

    SpeedTestController& m_speedTest;
    LanguageController& m_language;
    SpeedTestHistoryModel* m_history;
    SpeedTestView m_view;
};
