#pragma once

#include <QList>
#include <QRgb>
#include <QStringView>

#include <array>

// The accent and stripe colours of a location's country. Codes are ISO 3166 alpha-2 and
// read in upper case, so "nl" and "NL" are the same country. A code outside the table
// (or empty) gets a colour made from its letters, stable across runs and platforms.

// The country's accent; the generated one outside the table.
QRgb accentColorFor(QStringView code);
// Two or three colours, left to right (or top to bottom for striped flags).
QList<QRgb> flagColorsFor(QStringView code);
// Cyan for an empty code, otherwise a hue hashed from the upper-cased code.
QRgb generatedAccentFor(QStringView code);
// The connect button's pair: the accent, then the first flag colour that differs from it
// and is neither too dark nor too light (else the accent lightened 40 %).
std::array<QRgb, 2> accentPairFor(QStringView code);
