/*
 * Backs the preset enums with two small tables, one mapping each accent to its stored name and
 * colour, one mapping each text scale to its factor; every lookup is a linear scan over them, and
 * the with* methods return modified copies.
 */
#include "core/theme/personalization_state.h"

#include <array>
#include <utility>

namespace {

// An accent's stored name and colour; the automatic preset has no colour of its own.
struct AccentRow {
    AccentPreset preset;
    const char* name;
    std::optional<QRgb> colour;
};

// In the order of the colour picker.
const std::array<AccentRow, 7> kAccents{{
    {AccentPreset::automatic, "auto", std::nullopt},
    {AccentPreset::cyan, "cyan", 0xFF00D6FF},
    {AccentPreset::violet, "violet", 0xFF9B6BFF},
    {AccentPreset::rose, "rose", 0xFFFF6B9B},
    {AccentPreset::amber, "amber", 0xFFFFB84A},
    {AccentPreset::emerald, "emerald", 0xFF3ECF8E},
    {AccentPreset::crimson, "crimson", 0xFFE85D5D},
}};

constexpr std::array<std::pair<TextScalePreset, double>, 4> kScales{{
    {TextScalePreset::compact, 0.92},
    {TextScalePreset::standard, 1.0},
    {TextScalePreset::large, 1.15},
    {TextScalePreset::xlarge, 1.3},
}};

} // namespace

PersonalizationState PersonalizationState::withAccent(AccentPreset value) const {
    PersonalizationState copy = *this;
    copy.accent = value;
    return copy;
}

PersonalizationState PersonalizationState::withTextScale(TextScalePreset value) const {
    PersonalizationState copy = *this;
    copy.textScale = value;
    return copy;
}

PersonalizationState PersonalizationState::withReduceMotion(bool value) const {
    PersonalizationState copy = *this;
    copy.reduceMotion = value;
    return copy;
}

// Gives none for automatic, whose row holds no colour, as well as for a preset missing from the
// table.
std::optional<QRgb> PersonalizationState::colourOf(AccentPreset preset) {
    for (const AccentRow& row : kAccents) {
        if (row.preset == preset) return row.colour;
    }
    return std::nullopt;
}

QString PersonalizationState::nameOf(AccentPreset preset) {
    for (const AccentRow& row : kAccents) {
        if (row.preset == preset) return QString::fromLatin1(row.name);
    }
    // Reached only for a value outside the table; it then reads as automatic.
    return QStringLiteral("auto");
}

double PersonalizationState::factorOf(TextScalePreset preset) {
    for (const auto& [scale, factor] : kScales) {
        if (scale == preset) return factor;
    }
    // Same for text scales: a value outside the table reads as the standard factor.
    return 1.0;
}

std::optional<AccentPreset> PersonalizationState::accentNamed(const QString& name) {
    for (const AccentRow& row : kAccents) {
        // Matching is case-sensitive, so "Cyan" gives none.
        if (name == QLatin1String(row.name)) return row.preset;
    }
    return std::nullopt;
}

std::optional<TextScalePreset> PersonalizationState::textScaleWithFactor(double factor) {
    for (const auto& [scale, value] : kScales) {
        // Exact on purpose: the stored value is one of these literals or it is not a preset.
        if (value == factor) return scale; // NOLINT(clang-diagnostic-float-equal)
    }
    return std::nullopt;
}
