#pragma once

#include "core/i18n/app_language.h"
#include "core/i18n/app_strings.h"

#include <QObject>
#include <QString>
#include <QTranslator>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

class QJSEngine;
class QQmlEngine;

// Owns the current UI language and, derived from it, the current catalogue. The
// language is computed once (build()) and changes only through setLanguage(),
// which notifies first and stores afterwards. The Qt locale follows
// the language, so number formats and Qt's own control texts follow too.
class LanguageController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_DISABLE_COPY_MOVE(LanguageController)
    Q_PROPERTY(AppLanguages::AppLanguage language READ language NOTIFY languageChanged)
    Q_PROPERTY(QString code READ code NOTIFY languageChanged)
    // Every language in picker order, as AppLanguage values.
    Q_PROPERTY(QVariantList languages READ languages CONSTANT)
public:
    // Starts with `initial`, normally build()'s answer. (There is deliberately no
    // default constructor: QML would use it to make a second instance.)
    explicit LanguageController(AppLanguage initial, QObject* parent = nullptr);

    // The initial language: the stored choice if there is one (exact code, else
    // ru), otherwise the system language if supported, otherwise ru. Writes nothing.
    static AppLanguage build();

    AppLanguage language() const { return m_language; }
    QString code() const { return AppLanguages::code(m_language); }
    QVariantList languages() const;
    // The current catalogue; it changes together with languageChanged().
    const AppStrings& strings() const { return AppStrings::of(m_language); }

    // Switches at once, then stores the choice. A failure to store reaches the
    // caller; the language has changed for this run regardless.
    QCoro::Task<> setLanguage(AppLanguage language);

    // The picker's entry point: setLanguage without a caller to report to, so a
    // failure to store is logged.
    Q_INVOKABLE void choose(AppLanguages::AppLanguage language);
    // A language's own name, whatever the current language is.
    Q_INVOKABLE QString nativeName(AppLanguages::AppLanguage language) const;

    // Keeps the engine's UI language and translations in step. Call before loading QML.
    void followIn(QQmlEngine& engine);
    static LanguageController* create(QQmlEngine* engine, QJSEngine* scriptEngine);

signals:
    void languageChanged();

private:
    void applyLocale();

    AppLanguage m_language;
    QTranslator m_qtTranslator;
};
