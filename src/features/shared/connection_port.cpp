#include "features/shared/connection_port.h"

LocationItem ConnectionPort::autoLocation() {
    LocationItem location;
    location.id = QStringLiteral("auto");
    location.region = QStringLiteral("AUTO");
    location.country = QStringLiteral("Auto");
    location.city = QStringLiteral("Fastest location");
    location.online = true;
    location.isAuto = true;
    return location;
}
