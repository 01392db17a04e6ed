#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace SpeedTestStatuses {
Q_NAMESPACE
QML_NAMED_ELEMENT(SpeedTestStatus)

// Where a speed test stands. The order is the order of a run: the screen compares
// statuses ("after testingLatency") by it.
enum class SpeedTestStatus {
    idle,
    testingLatency,
    testingDownload,
    testingUpload,
    // At least one direction gave a figure.
    done,
    // Neither direction gave a figure, or the transfers raised.
    failed,
};
Q_ENUM_NS(SpeedTestStatus)

} // namespace SpeedTestStatuses

using SpeedTestStatus = SpeedTestStatuses::SpeedTestStatus;

// One of the three testing statuses.
constexpr bool isRunning(SpeedTestStatus status) {
    return status == SpeedTestStatus::testingLatency || status == SpeedTestStatus::testingDownload ||
           status == SpeedTestStatus::testingUpload;
}

// The member name ("testingDownload"), for logs and machine-readable keys.
QString statusName(SpeedTestStatus status);
