#pragma once

#include "core/theme/personalization_state.h"

#include <QRgb>
#include <QStringView>

#include <optional>

// How lively the wave backgrounds are, and their accent. The connection's status maps to a
// motion (the screens know the status; this layer does not):
//   calm      idle
//   busy      requesting a profile or connecting
//   settling  waiting for the configuration, or disconnecting
//   failed    error
//   live      connected (livelier the lower the latency)
enum class WaveMotion { calm, busy, settling, failed, live };

struct WaveParams {
    double speed = 0.9;
    double amplitude = 0.9;
    std::optional<QRgb> accent;

    // `latencyMs` counts only when live. `countryCode` and `isAuto` describe the current
    // location: the auto entry has no accent unless the user pinned one.
    static WaveParams compute(WaveMotion motion, std::optional<int> latencyMs,
                              const PersonalizationState& personalization, QStringView countryCode,
                              bool isAuto);

    bool operator==(const WaveParams&) const = default;
};
