/*
 * Colour arithmetic on packed QRgb values: per-channel linear blending and WCAG relative
 * luminance.
 */
#include "core/theme/hc_blend.h"

#include <cmath>

namespace {

int lerpChannel(int from, int to, double t) {
    // static_cast truncates, e.g. 227 + 28 × 0.4 = 238.2 becomes 238.
    return static_cast<int>(from + (to - from) * t);
}

double linear(int channel) {
    const double c = channel / 255.0;
    // sRGB to linear light: a straight division below the 0.03928 threshold, the gamma curve above
    // it.
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

} // namespace

QRgb hcBlend(QRgb base, std::optional<QRgb> accent, double t) {
    if (!accent) return base;
    return qRgba(lerpChannel(qRed(base), qRed(*accent), t), lerpChannel(qGreen(base), qGreen(*accent), t),
                 lerpChannel(qBlue(base), qBlue(*accent), t), lerpChannel(qAlpha(base), qAlpha(*accent), t));
}

double relativeLuminance(QRgb colour) {
    return 0.2126 * linear(qRed(colour)) + 0.7152 * linear(qGreen(colour)) + 0.0722 * linear(qBlue(colour));
}
