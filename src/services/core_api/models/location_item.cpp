#include "services/core_api/models/location_item.h"

QDebug operator<<(QDebug debug, const LocationItem& location) {
    const QDebugStateSaver saver(debug);
    debug.nospace() << "LocationItem(" << location.id << ", " << location.region << ", " << location.country
                    << ", " << location.city << ", online=" << location.online << ", auto=" << location.isAuto
                    << ", custom=" << location.isCustom << ", link=" << (location.link ? "set" : "none")
                    << ")";
    return debug;
}
