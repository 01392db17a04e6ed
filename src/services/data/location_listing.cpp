/*
 * Awaits the locations value, probes all items in one sweep, and pairs each item with the probe
 * result at the same index, so probeAll must answer one result per item in that order.
 */
#include "services/data/location_listing.h"

#include "services/data/locations_value.h"
#include "services/probing/location_prober.h"

QCoro::Task<QList<LocationListingRow>> listLocations(LocationsValue& locations, LocationProber& prober) {
    const QList<LocationItem> items = co_await locations.result();
    const QList<ProbeResult> latencies = co_await prober.probeAll(items);
    QList<LocationListingRow> rows;
    rows.reserve(items.size());
    for (qsizetype i = 0; i < items.size(); ++i) {
        const LocationItem& item = items[i];
        rows.append({item.id, item.city.isEmpty() ? item.country : item.city, item.country, item.region,
                     item.online, item.isCustom, latencies[i].ms, latencies[i].source});
    }
    co_return rows;
}
