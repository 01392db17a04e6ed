#include "services/probing/probe_result.h"

QString probeSourceName(ProbeSource source) {
    switch (source) {
    case ProbeSource::fresh:
        return QStringLiteral("fresh");
    case ProbeSource::beforeConnection:
        return QStringLiteral("before_connection");
    case ProbeSource::none:
        break;
    }
    return QStringLiteral("none");
}
