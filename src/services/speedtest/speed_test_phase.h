#pragma once

#include <QObject>

namespace SpeedTestPhases {
Q_NAMESPACE

// The two transfers of a run, in the order they run.
enum class SpeedTestPhase { download, upload };
Q_ENUM_NS(SpeedTestPhase)

} // namespace SpeedTestPhases

using SpeedTestPhase = SpeedTestPhases::SpeedTestPhase;
