#include "core/i18n/current_strings.h"

#include "core/i18n/language_controller.h"
#include "core/i18n/text_format.h"
#include "core/qml/engine_instance.h"

#include <QQmlEngine>

CurrentStrings::CurrentStrings(LanguageController& controller, QObject* parent)
    : QObject(parent)
    , m_controller(controller) {
    connect(&controller, &LanguageController::languageChanged, this, &CurrentStrings::changed);
}

CurrentStrings* CurrentStrings::create(QQmlEngine* engine, QJSEngine*) {
    LanguageController* controller = EngineInstance::find<LanguageController>(engine);
    if (!controller) return nullptr;
    // Owned by the engine, which outlives every binding that reads it.
    return new CurrentStrings(*controller);
}

const AppStrings& CurrentStrings::strings() const {
    return m_controller.strings();
}

QString CurrentStrings::fill(const QString& text, const QVariantMap& values) const {
    const QString usedKey = QStringLiteral("used");
    QString result = text;
    if (values.contains(usedKey))
        result = TextFormat::fill(result, u"{used}", values.value(usedKey).toString());
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        if (it.key() != usedKey)
            result = TextFormat::fill(result, QString(u'{' + it.key() + u'}'), it.value().toString());
    }
    return result;
}

QString CurrentStrings::join(const QVariant& number, const QString& word) const {
    return TextFormat::join(number.toString(), word);
}
