#pragma once

#include "services/speedtest/speed_test_state.h"

#include <QString>
#include <QtQml/qqmlregistration.h>

#include <array>
#include <optional>

struct AppStrings;

// What the speed test screen shows for a state, worked out without the screen.
namespace SpeedTestViews {
Q_NAMESPACE
QML_NAMED_ELEMENT(SpeedTestView)

// The gauge's state; it also picks the colour of the gauge, the phase label and the steps.
enum class MeterState { idle, running, done, failed };
Q_ENUM_NS(MeterState)

// One step of the stepper. Done and failed never hold together.
enum class StepState { inactive, active, done, failed };
Q_ENUM_NS(StepState)

} // namespace SpeedTestViews

using MeterState = SpeedTestViews::MeterState;
using StepState = SpeedTestViews::StepState;

struct SpeedTestView {
    // The gauge's label and the button's text while running.
    QString phaseLabel;
    QString subtitle;
    MeterState meter = MeterState::idle;
    // The final figure the gauge settles on (done and failed); the live rate while
    // running comes from the state itself.
    double settledMbps = 0.0;
    QString buttonText;
    bool buttonEnabled = true;
    // The result cards' values: latency, download, upload.
    std::array<QString, 3> cards;
    // The card whose step runs, or -1.
    int highlightedCard = -1;
    // The stepper: latency, download and upload, and whether each connector is lit.
    std::array<StepState, 3> steps{};
    std::array<bool, 2> connectorsLit{};
    bool progressVisible = false;
    bool progressIndeterminate = false;

    static SpeedTestView compute(const SpeedTestState& state, const AppStrings& strings);

    // "–" without a figure; from 100 up no decimals, below one.
    static QString formatMbps(std::optional<double> mbps);
};
