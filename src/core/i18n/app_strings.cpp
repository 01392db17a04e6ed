#include "core/i18n/app_strings.h"

const AppStrings& AppStrings::of(AppLanguage language) {
    // Indexed by AppLanguage; the instances are defined one per language file.
    static constexpr std::array<const AppStrings*, AppLanguages::all.size()> table{&en, &ru, &es, &de,
                                                                                   &fr, &pt, &tr};
    return *table[static_cast<std::size_t>(AppLanguages::index(language))];
}
