#include "core/i18n/language_controller.h"

#include "core/async/detach.h"
#include "core/qml/engine_instance.h"
#include "core/storage/prefs_store.h"
#include "core/storage/storage_keys.h"
#include "platform/platform.h"

#include <QCoreApplication>
#include <QHash>
#include <QLibraryInfo>
#include <QLocale>
#include <QQmlEngine>
#include <QRegularExpression>

namespace {

// The language subtag of a system locale code ("de-DE", "en_US", "sr@latin",
// "pt_BR.UTF-8"), canonicalised: lower case, and the deprecated codes that the
// IANA registry replaces swapped for their current ones. The registry's deprecated
// three-letter codes all map to other codes outside the supported set, so they
// need no entry here.
QString systemLanguageSubtag(const QString& localeCode) {
    QString subtag = localeCode.section(QRegularExpression(QStringLiteral("[-_.@]")), 0, 0).toLower();
    static const QHash<QString, QString> replaced{
        {QStringLiteral("in"), QStringLiteral("id")}, {QStringLiteral("iw"), QStringLiteral("he")},
        {QStringLiteral("ji"), QStringLiteral("yi")}, {QStringLiteral("jw"), QStringLiteral("jv")},
        {QStringLiteral("mo"), QStringLiteral("ro")},
    };
    return replaced.value(subtag, subtag);
}

} // namespace

LanguageController::LanguageController(AppLanguage initial, QObject* parent)
    : QObject(parent)
    , m_language(initial) {
    applyLocale();
}

AppLanguage LanguageController::build() {
    // Only the exact lower-case codes count: anything else stored means Russian.
    if (const std::optional<QString> stored = PrefsStore::get(PrefKeys::language))
        return AppLanguages::fromCode(*stored).value_or(AppLanguage::ru);
    const QString system = systemLanguageSubtag(Platform::instance().systemLanguageCode());
    return AppLanguages::fromCode(system).value_or(AppLanguage::ru);
}

QVariantList LanguageController::languages() const {
    QVariantList list;
    for (const AppLanguage language : AppLanguages::all)
        list.append(QVariant::fromValue(language));
    return list;
}

QCoro::Task<> LanguageController::setLanguage(AppLanguage language) {
    if (language != m_language) {
        m_language = language;
        applyLocale();
        emit languageChanged();
    }
    // Stored even when unchanged: an explicit pick stops following the system language.
    co_await PrefsStore::set(PrefKeys::language, AppLanguages::code(language));
}

void LanguageController::choose(AppLanguage language) {
    hc::detach(setLanguage(language), QStringLiteral("Storing the language choice"));
}

QString LanguageController::nativeName(AppLanguage language) const {
    return AppStrings::of(language).languageName.toString();
}

void LanguageController::followIn(QQmlEngine& engine) {
    engine.setUiLanguage(code());
    connect(this, &LanguageController::languageChanged, &engine, [this, &engine] {
        engine.setUiLanguage(code());
        engine.retranslate();
    });
}

LanguageController* LanguageController::create(QQmlEngine* engine, QJSEngine*) {
    return EngineInstance::find<LanguageController>(engine);
}

void LanguageController::applyLocale() {
    const QLocale locale(code());
    QLocale::setDefault(locale);
    // Qt's own control texts (standard buttons and the like) come from Qt's
    // translation catalogues where the system has them installed.
    if (QCoreApplication::instance()) {
        QCoreApplication::removeTranslator(&m_qtTranslator);
        if (m_qtTranslator.load(locale, QStringLiteral("qt"), QStringLiteral("_"),
                                QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
            QCoreApplication::installTranslator(&m_qtTranslator);
    }
}
