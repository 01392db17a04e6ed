#pragma once

#include "core/theme/wave_params.h"

#include <QColor>
#include <QObject>
#include <QtQml/qqmlregistration.h>

class ConnectionController;
class PersonalizationController;
class QJSEngine;
class QQmlEngine;

// The app's wave parameters (AppWaves in QML), recomputed whenever the connection or the
// appearance settings change: what every background and accent-coloured control reads.
class AppWaveParams : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(AppWaves)
    QML_SINGLETON
    Q_DISABLE_COPY_MOVE(AppWaveParams)
    Q_PROPERTY(double speed READ speed NOTIFY changed)
    Q_PROPERTY(double amplitude READ amplitude NOTIFY changed)
    // The accent, or an invalid colour when there is none (screens use their default).
    Q_PROPERTY(QColor accent READ accent NOTIFY changed)
    Q_PROPERTY(bool hasAccent READ hasAccent NOTIFY changed)
    Q_PROPERTY(bool reduceMotion READ reduceMotion NOTIFY changed)
public:
    AppWaveParams(ConnectionController& connection, PersonalizationController& personalization,
                  QObject* parent = nullptr);

    const WaveParams& params() const { return m_params; }
    double speed() const { return m_params.speed; }
    double amplitude() const { return m_params.amplitude; }
    QColor accent() const;
    bool hasAccent() const { return m_params.accent.has_value(); }
    bool reduceMotion() const;

    static AppWaveParams* create(QQmlEngine* engine, QJSEngine*);

signals:
    void changed();

private:
    void recompute();

    ConnectionController& m_connection;
    PersonalizationController& m_personalization;
    WaveParams m_params;
};
