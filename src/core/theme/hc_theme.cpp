/*
 * Exposes the fixed HcColors palette, typefaces and sizes to QML as one engine-held singleton,
 * converting each packed colour to a QColor on read, plus a blend helper over hcBlend.
 */
#include "core/theme/hc_theme.h"

#include "core/qml/engine_instance.h"
#include "core/theme/hc_blend.h"
#include "core/theme/hc_colors.h"

HcTheme::HcTheme(QObject* parent)
    : QObject(parent) {}

HcTheme* HcTheme::create(QQmlEngine* engine, QJSEngine*) {
    // QML asks for the singleton here; the instance already attached to the engine is returned, so
    // QML and C++ share one object.
    return EngineInstance::find<HcTheme>(engine);
}

// clang-format off
QColor HcTheme::accent() const { return QColor::fromRgba(HcColors::accent); }
QColor HcTheme::onAccent() const { return QColor::fromRgba(HcColors::onAccent); }
QColor HcTheme::secondary() const { return QColor::fromRgba(HcColors::secondary); }
QColor HcTheme::error() const { return QColor::fromRgba(HcColors::error); }
QColor HcTheme::background() const { return QColor::fromRgba(HcColors::background); }
QColor HcTheme::surface() const { return QColor::fromRgba(HcColors::surface); }
QColor HcTheme::text() const { return QColor::fromRgba(HcColors::text); }
QColor HcTheme::textDim() const { return QColor::fromRgba(HcColors::textDim); }
QColor HcTheme::divider() const { return QColor::fromRgba(HcColors::divider); }
QColor HcTheme::warning() const { return QColor::fromRgba(HcColors::warning); }
// clang-format on

QColor HcTheme::blend(const QColor& base, const QColor& accent, double t) const {
    // An invalid accent colour becomes no accent, so hcBlend returns base unchanged; a valid one
    // is blended with its alpha.
    const std::optional<QRgb> with = accent.isValid() ? std::optional<QRgb>(accent.rgba()) : std::nullopt;
    return QColor::fromRgba(hcBlend(base.rgba(), with, t));
}
