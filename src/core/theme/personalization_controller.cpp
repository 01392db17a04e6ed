/*
 * Holds the run's appearance settings, seeded by build() from stored preferences and passed to the
 * constructor.
 */
#include "core/theme/personalization_controller.h"

#include "core/storage/prefs_store.h"
#include "core/storage/storage_keys.h"

PersonalizationController::PersonalizationController(PersonalizationState initial, QObject* parent)
    : QObject(parent)
    , m_state(initial) {}

PersonalizationState PersonalizationController::build() {
    PersonalizationState state;
    if (const std::optional<QString> accent = PrefsStore::get(PrefKeys::accentOverride))
        state.accent = PersonalizationState::accentNamed(*accent).value_or(AccentPreset::automatic);
    if (const std::optional<double> factor = PrefsStore::get(PrefKeys::textScale))
        state.textScale =
            PersonalizationState::textScaleWithFactor(*factor).value_or(TextScalePreset::standard);
    state.reduceMotion = PrefsStore::get(PrefKeys::reduceMotion);
    return state;
}
