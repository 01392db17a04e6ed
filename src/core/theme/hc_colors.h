#pragma once

#include <QRgb>

// The colours of the client's one dark look, as 0xAARRGGBB.
namespace HcColors {
// The accent cyan: primary colour, spinners, focus, the brand mark's glow.
inline constexpr QRgb accent = 0xFF00D6FF;
inline constexpr QRgb onAccent = 0xFF0B1020;
inline constexpr QRgb secondary = 0xFF00B4C8;
inline constexpr QRgb onSecondary = 0xFF000000;
inline constexpr QRgb error = 0xFFE57373;
inline constexpr QRgb onError = 0xFF000000;
// Window background and the ocean background's base.
inline constexpr QRgb background = 0xFF0B1020;
// Cards, text fields, notices.
inline constexpr QRgb surface = 0xFF122036;
// The light text colour.
inline constexpr QRgb text = 0xFFE6F2F7;
// Small and secondary text: white at 60 %.
inline constexpr QRgb textDim = 0x99F0F5F6;
// Dividers and quiet borders: white at 8 %.
inline constexpr QRgb divider = 0x14F0F5F6;
// Warnings (offline badge and notices, the e-mail not sent line).
inline constexpr QRgb warning = 0xFFE8B84A;
} // namespace HcColors
