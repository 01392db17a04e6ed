#pragma once

#include <QRgb>

#include <optional>

// `base` moved a fraction `t` toward `accent` (each channel, alpha included); `base`
// itself when there is no accent. Channels are truncated, not rounded, so the tints
// match the design's values exactly (TR's red 40 % toward white is 0xFFEE6C73).
QRgb hcBlend(QRgb base, std::optional<QRgb> accent, double t);
// The WCAG relative luminance, 0 (black) to 1 (white).
double relativeLuminance(QRgb colour);
