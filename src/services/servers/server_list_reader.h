#pragma once

#include "core/models/location_item.h"
#include "services/servers/import_report.h"

#include <QList>
#include <QString>

#include <optional>
#include <string_view>

// Turns a subscription body, or a share's links, into the servers worth keeping: each
// link must read as a share link the tunnel engine can run, and each appears once. What
// is left out is listed with its reason for the import report.
struct ServerListReader {
    struct Read {
        QList<LocationItem> servers;
        QList<ImportReport::Skipped> skipped;
    };

    static Read read(const QString& body);
    // Why one link cannot be used (malformed or an unsupported transport), or none.
    // position goes into the entry as given.
    static std::optional<ImportReport::Skipped> screen(std::string_view link, int position);
    // The report entry for a link: its scheme and host when it reads that far.
    static ImportReport::Skipped skipped(std::string_view link, int position, ImportReport::SkipReason reason,
                                         QString detail);
};
