#pragma once

#include <QObject>
#include <QString>
#include <QStringView>
#include <QtQml/qqmlregistration.h>

#include <array>
#include <optional>

namespace AppLanguages {
Q_NAMESPACE
QML_NAMED_ELEMENT(AppLanguage)

// The UI languages. The order is the catalogue index and the order of the
// language picker; a member's name is its ISO 639-1 code, which is what the
// preferences hold and what the Core API receives. QML reaches the lower-case
// members through the enum's name: AppLanguage.AppLanguage.fr.
enum class AppLanguage { en, ru, es, de, fr, pt, tr };
Q_ENUM_NS(AppLanguage)

inline constexpr std::array<AppLanguage, 7> all{AppLanguage::en, AppLanguage::ru, AppLanguage::es,
                                                AppLanguage::de, AppLanguage::fr, AppLanguage::pt,
                                                AppLanguage::tr};

constexpr int index(AppLanguage language) {
    return static_cast<int>(language);
}

// The member's name: "en", "ru", "es", "de", "fr", "pt" or "tr".
QString code(AppLanguage language);

// The member whose name equals `code` exactly (case-sensitive), if any.
std::optional<AppLanguage> fromCode(QStringView code);

} // namespace AppLanguages

using AppLanguage = AppLanguages::AppLanguage;
