#pragma once

#include <QRgb>
#include <QString>

#include <optional>

// The appearance the user chose: an accent (follow the location, or one of six colours),
// a text size and reduced motion. Immutable; change it through the with* copies.
enum class AccentPreset { automatic, cyan, violet, rose, amber, emerald, crimson };
enum class TextScalePreset { compact, standard, large, xlarge };

struct PersonalizationState {
    AccentPreset accent = AccentPreset::automatic;
    TextScalePreset textScale = TextScalePreset::standard;
    bool reduceMotion = false;

    PersonalizationState withAccent(AccentPreset value) const;
    PersonalizationState withTextScale(TextScalePreset value) const;
    PersonalizationState withReduceMotion(bool value) const;

    // The preset's colour; none for the automatic accent, which follows the location.
    static std::optional<QRgb> colourOf(AccentPreset preset);
    // The stored name ("auto", "cyan", ...).
    static QString nameOf(AccentPreset preset);
    // The stored text scale factor (0.92, 1.0, 1.15, 1.3).
    static double factorOf(TextScalePreset preset);
    // Reads the stored forms; a value that matches no preset gives none.
    static std::optional<AccentPreset> accentNamed(const QString& name);
    static std::optional<TextScalePreset> textScaleWithFactor(double factor);

    bool operator==(const PersonalizationState&) const = default;
};
