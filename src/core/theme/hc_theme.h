#pragma once

#include <QColor>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;

// The client's theme as screens read it (HcTheme in QML): colours, typefaces and the
// text styles. Screens take every colour and size from here, never write their own.
// The accent is fixed for now; it will follow the personalization and the current
// location, which is why this is an object of the service graph and not a set of constants.
class HcTheme : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_DISABLE_COPY_MOVE(HcTheme)
    Q_PROPERTY(QColor accent READ accent NOTIFY changed)
    Q_PROPERTY(QColor onAccent READ onAccent CONSTANT)
    Q_PROPERTY(QColor secondary READ secondary CONSTANT)
    Q_PROPERTY(QColor error READ error CONSTANT)
    Q_PROPERTY(QColor background READ background CONSTANT)
    Q_PROPERTY(QColor surface READ surface CONSTANT)
    Q_PROPERTY(QColor text READ text CONSTANT)
    Q_PROPERTY(QColor textDim READ textDim CONSTANT)
    Q_PROPERTY(QColor divider READ divider CONSTANT)
    Q_PROPERTY(QColor warning READ warning CONSTANT)
    // Typefaces: Inter for all text, Fraunces for display titles, Michroma for the wordmark.
    Q_PROPERTY(QString fontFamily READ fontFamily CONSTANT)
    Q_PROPERTY(QString displayFontFamily READ displayFontFamily CONSTANT)
    Q_PROPERTY(QString wordmarkFontFamily READ wordmarkFontFamily CONSTANT)
    // Text sizes in pixels: large and medium headlines (semibold), medium titles (medium),
    // body (regular) and small body (dimmed).
    Q_PROPERTY(int headlineLarge READ headlineLarge CONSTANT)
    Q_PROPERTY(int headlineMedium READ headlineMedium CONSTANT)
    Q_PROPERTY(int titleMedium READ titleMedium CONSTANT)
    Q_PROPERTY(int body READ body CONSTANT)
    Q_PROPERTY(int bodySmall READ bodySmall CONSTANT)
public:
    static constexpr QStringView fontFamilyName = u"Inter";
    static constexpr QStringView displayFontFamilyName = u"Fraunces";
    static constexpr QStringView wordmarkFontFamilyName = u"Michroma";

    explicit HcTheme(QObject* parent = nullptr);

    QColor accent() const;
    QColor onAccent() const;
    QColor secondary() const;
    QColor error() const;
    QColor background() const;
    QColor surface() const;
    QColor text() const;
    QColor textDim() const;
    QColor divider() const;
    QColor warning() const;
    QString fontFamily() const { return fontFamilyName.toString(); }
    QString displayFontFamily() const { return displayFontFamilyName.toString(); }
    QString wordmarkFontFamily() const { return wordmarkFontFamilyName.toString(); }
    int headlineLarge() const { return 30; }
    int headlineMedium() const { return 23; }
    int titleMedium() const { return 17; }
    int body() const { return 15; }
    int bodySmall() const { return 13; }

    // `base` moved `t` toward `accent`; `base` when the accent is not a valid colour.
    Q_INVOKABLE QColor blend(const QColor& base, const QColor& accent, double t) const;

    // The graph's instance, attached to the engine by the app.
    static HcTheme* create(QQmlEngine* engine, QJSEngine*);

signals:
    void changed();
};
