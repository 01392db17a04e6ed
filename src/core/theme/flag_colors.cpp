/*
 * Maps a country code to accent and stripe colours: a fixed table is searched by upper-cased code,
 * and codes outside it get a hue hashed from their letters. accentPairFor builds on the other two,
 * picking a second colour from the flag by luminance, with blending from hc_blend for the
 * fallbacks.
 */
#include "core/theme/flag_colors.h"
#include "core/theme/hc_colors.h"

#include "core/theme/hc_blend.h"

#include <QColor>
#include <QString>

#include <algorithm>

namespace {

constexpr QRgb kWhite = 0xFFFFFFFF;
constexpr QRgb kBlack = 0xFF000000;
constexpr QRgb kCyan = HcColors::accent;

// One table entry; only the first `count` of `colours` are stripes, the rest of the array is
// zero-filled and never returned.
struct FlagRow {
    char code[3];
    QRgb accent;
    std::array<QRgb, 3> colours;
    int count;
};

// clang-format off
constexpr FlagRow kFlags[] = {
    {"TR", 0xFFE30A17, {0xFFE30A17, kWhite, 0xFFE30A17}, 3},
    {"NL", 0xFF21468B, {0xFFAE1C28, kWhite, 0xFF21468B}, 3},
    {"RU", 0xFF0039A6, {kWhite, 0xFF0039A6, 0xFFD52B1E}, 3},
    {"FI", 0xFF002F6C, {0xFF002F6C, kWhite, 0xFF002F6C}, 3},
    {"US", 0xFF3C3B6E, {0xFFB22234, kWhite, 0xFF3C3B6E}, 3},
    {"GB", 0xFF012169, {0xFF012169, kWhite, 0xFFC8102E}, 3},
    {"DE", 0xFFFFCE00, {kBlack, 0xFFDD0000, 0xFFFFCE00}, 3},
    {"FR", 0xFF0055A4, {0xFF0055A4, kWhite, 0xFFEF4135}, 3},
    {"IT", 0xFF009246, {0xFF009246, kWhite, 0xFFCE2B37}, 3},
    {"ES", 0xFFF1BF00, {0xFFAA151B, 0xFFF1BF00, 0xFFAA151B}, 3},
    {"PL", 0xFFDC143C, {kWhite, 0xFFDC143C}, 2},
    {"SE", 0xFFFECC02, {0xFF006AA7, 0xFFFECC02}, 2},
    {"NO", 0xFFEF2B2D, {0xFFEF2B2D, kWhite, 0xFF002868}, 3},
    {"CH", 0xFFFF0000, {0xFFFF0000, kWhite}, 2},
    {"CA", 0xFFFF0000, {0xFFFF0000, kWhite}, 2},
    {"JP", 0xFFBC002D, {kWhite, 0xFFBC002D}, 2},
    {"SG", 0xFFEF3340, {0xFFEF3340, kWhite}, 2},
    {"AU", 0xFF00008B, {0xFF00008B, kWhite, 0xFFFF0000}, 3},
    {"IN", 0xFFFF9933, {0xFFFF9933, kWhite, 0xFF138808}, 3},
    {"BR", 0xFF009739, {0xFF009739, 0xFFFEDD00, 0xFF012169}, 3},
    {"KR", 0xFFCD2E3A, {kWhite, 0xFFCD2E3A, 0xFF0047A0}, 3},
    {"HK", 0xFFDE2910, {0xFFDE2910, kWhite}, 2},
    {"AE", 0xFF00732F, {0xFFFF0000, 0xFF00732F, kWhite}, 3},
    {"UA", 0xFF0057B7, {0xFF0057B7, 0xFFFFDD00}, 2},
    {"PT", 0xFFDA291C, {0xFF046A38, 0xFFDA291C}, 2},
    {"AT", 0xFFED2939, {0xFFED2939, kWhite}, 2},
    {"BE", 0xFFFAE042, {kBlack, 0xFFFAE042, 0xFFED2939}, 3},
    {"DK", 0xFFC60C30, {0xFFC60C30, kWhite}, 2},
    {"IE", 0xFF169B62, {0xFF169B62, kWhite, 0xFFFF883E}, 3},
    {"GR", 0xFF0D5EAF, {0xFF0D5EAF, kWhite}, 2},
    {"RO", 0xFFFCD116, {0xFF002B7F, 0xFFFCD116, 0xFFCE1126}, 3},
    {"CZ", 0xFF11457E, {kWhite, 0xFFD7141A, 0xFF11457E}, 3},
    {"HU", 0xFFCE2939, {0xFFCE2939, kWhite, 0xFF477050}, 3},
    {"IL", 0xFF0038B8, {0xFF0038B8, kWhite}, 2},
    {"MX", 0xFF006847, {0xFF006847, kWhite, 0xFFCE1126}, 3},
    {"ID", 0xFFFF0000, {0xFFFF0000, kWhite}, 2},
    {"TH", 0xFF2D2A4A, {0xFFA51931, kWhite, 0xFF2D2A4A}, 3},
    {"VN", 0xFFDA251D, {0xFFDA251D, 0xFFFFCD00}, 2},
    {"MY", 0xFFCC0000, {0xFF010066, 0xFFCC0000, 0xFFFFCC00}, 3},
    {"PH", 0xFF0038A8, {0xFF0038A8, 0xFFCE1126, kWhite}, 3},
    {"NZ", 0xFF00247D, {0xFF00247D, kWhite, 0xFFCC142B}, 3},
    {"IS", 0xFF02529C, {0xFF02529C, kWhite, 0xFFDC1E35}, 3},
    {"EE", 0xFF0072CE, {0xFF0072CE, kBlack, kWhite}, 3},
    {"LV", 0xFF9E3039, {0xFF9E3039, kWhite}, 2},
    {"LT", 0xFFFDB913, {0xFFFDB913, 0xFF006A44, 0xFFC1272D}, 3},
    {"ZA", 0xFF007A4D, {0xFF007A4D, 0xFFDE3831, 0xFF002395}, 3},
};
// clang-format on

const FlagRow* rowFor(const QString& upper) {
    // Linear search over the table; the comparison is exact, so callers must pass the code already
    // upper-cased, and a null result means the code is not listed.
    const auto* found = std::find_if(std::begin(kFlags), std::end(kFlags), [&upper](const FlagRow& row) {
        return upper == QLatin1String(row.code);
    });
    return found == std::end(kFlags) ? nullptr : found;
}

} // namespace

QRgb generatedAccentFor(QStringView code) {
    if (code.isEmpty()) return kCyan;
    quint32 h = 0;
    // Hashing the upper-cased code keeps "nl" and "NL" on one hue, and the mask keeps h within 31
    // bits. Example: "A" gives h = 65, so the hue is 65/360.
    for (const QChar unit : code.toString().toUpper())
        h = (h * 31 + unit.unicode()) & 0x7FFFFFFFu;
    return QColor::fromHslF(static_cast<float>(h % 360) / 360.0f, 0.62f, 0.56f).rgba();
}

QRgb accentColorFor(QStringView code) {
    const FlagRow* row = rowFor(code.toString().toUpper());
    return row ? row->accent : generatedAccentFor(code);
}

QList<QRgb> flagColorsFor(QStringView code) {
    if (const FlagRow* row = rowFor(code.toString().toUpper()))
        return QList<QRgb>(row->colours.begin(), row->colours.begin() + row->count);
    const QRgb g = generatedAccentFor(code);
    // Outside the table: the generated hue, a band of it 55 % toward white, then the hue again, as
    // a three-stripe flag.
    return {g, hcBlend(g, kWhite, 0.55), g};
}

std::array<QRgb, 2> accentPairFor(QStringView code) {
    const QRgb primary = accentColorFor(code);
    for (const QRgb colour : flagColorsFor(code)) {
        const double luminance = relativeLuminance(colour);
        // A stripe qualifies only if it is not the accent and its luminance lies in 0.08 to 0.85.
        // Example TR: both red stripes equal the accent and white has luminance 1, so none
        // qualifies and the fallback below gives 0xFFEE6C73.
        if (colour != primary && luminance >= 0.08 && luminance <= 0.85) return {primary, colour};
    }
    return {primary, hcBlend(primary, kWhite, 0.4)};
}
