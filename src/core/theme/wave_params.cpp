/*
 * Turns the connection's motion state, latency and the user's appearance choices into wave speed,
 * amplitude and an optional accent colour for the backgrounds.
 */
#include "core/theme/wave_params.h"

#include "core/theme/flag_colors.h"

#include <algorithm>

WaveParams WaveParams::compute(WaveMotion motion, std::optional<int> latencyMs,
                               const PersonalizationState& personalization, QStringView countryCode,
                               bool isAuto) {
    WaveParams params;
    switch (motion) {
    case WaveMotion::calm:
        params.speed = 0.9, params.amplitude = 0.9;
        break;
    case WaveMotion::busy:
        params.speed = 1.5, params.amplitude = 1.3;
        break;
    case WaveMotion::settling:
        params.speed = 1.1, params.amplitude = 1.0;
        break;
    case WaveMotion::failed:
        params.speed = 0.6, params.amplitude = 0.7;
        break;
    case WaveMotion::live:
        if (latencyMs) {
            // Latency maps to q in 0..1, 1 at 0 ms and 0 at 150 ms or more; e.g. 60 ms gives q =
            // 0.6, speed 1.64, amplitude 1.4.
            const double q = std::clamp(1.0 - *latencyMs / 150.0, 0.0, 1.0);
            params.speed = 1.1 + 0.9 * q;
            params.amplitude = 1.1 + 0.5 * q;
        } else {
            params.speed = 1.4;
            params.amplitude = 1.2;
        }
        break;
    }
    if (personalization.reduceMotion) {
        params.speed *= 0.18;
        params.amplitude *= 0.35;
    }
    params.accent = PersonalizationState::colourOf(personalization.accent);
    // A pinned preset wins; otherwise the country's accent, except for the auto location, which
    // stays without one.
    if (!params.accent && !isAuto) params.accent = accentColorFor(countryCode);
    return params;
}
