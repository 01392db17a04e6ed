/*
 * Names each status by its enum member, from Qt's metadata.
 */
#include "services/speedtest/speed_test_status.h"

#include <QMetaEnum>

QString statusName(SpeedTestStatus status) {
    return QString::fromLatin1(QMetaEnum::fromType<SpeedTestStatus>().valueToKey(int(status)));
}
