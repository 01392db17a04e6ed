#include "core/i18n/app_language.h"

namespace {
constexpr std::array<QStringView, AppLanguages::all.size()> kCodes{u"en", u"ru", u"es", u"de",
                                                                   u"fr", u"pt", u"tr"};
} // namespace

QString AppLanguages::code(AppLanguage language) {
    return kCodes[static_cast<std::size_t>(index(language))].toString();
}

std::optional<AppLanguage> AppLanguages::fromCode(QStringView code) {
    for (const AppLanguage language : all) {
        if (kCodes[static_cast<std::size_t>(index(language))] == code) return language;
    }
    return std::nullopt;
}
