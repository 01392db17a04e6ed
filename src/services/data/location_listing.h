#pragma once

#include "services/probing/probe_result.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

class LocationProber;
class LocationsValue;

// One line of the locations listing.
struct LocationListingRow {
    QString id;
    // The city, or the country when there is no city.
    QString name;
    QString country;
    QString region;
    bool online = false;
    // Made from a personal share link rather than listed by Core.
    bool personal = false;
    std::optional<int> latencyMs;
    // Fresh, from before the connection (a tunnel is up), or none.
    ProbeSource latencySource = ProbeSource::none;
};

// Every location the account may connect to, as the locations value answers it
// (fetched, or saved while Core cannot be reached), each with its connect time from
// one probe sweep. Fails as the locations value fails.
QCoro::Task<QList<LocationListingRow>> listLocations(LocationsValue& locations, LocationProber& prober);
