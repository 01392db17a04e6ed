/*
 * Reads a body link by link. extractShareLinks pulls out the candidate links, and read() numbers
 * them from 1, drops exact repeats, passes each through screen() and turns what survives into a
 * location. Every refusal from either stage is built by skipped(), which keeps at most the link's
 * scheme and host.
 */
#include "services/servers/server_list_reader.h"

#include "services/custom_servers/share_link_parsing.h"

#include "links/link_format_error.h"
#include "links/share_link.h"
#include "links/subscription.h"
#include "links/text.h"
#include "links/uri.h"

#include <set>
#include <string>

ImportReport::Skipped ServerListReader::skipped(std::string_view link, int position,
                                                ImportReport::SkipReason reason, QString detail) {
    ImportReport::Skipped entry;
    entry.position = position;
    entry.reason = reason;
    entry.detail = std::move(detail);
    if (const auto uri = links::readUri(link)) {
        entry.scheme = QString::fromStdString(links::toLowerAscii(uri->scheme));
        entry.host = QString::fromStdString(uri->host);
    } else if (const auto end = link.find("://"); end != std::string_view::npos && end < 32) {
        entry.scheme = QString::fromStdString(links::toLowerAscii(link.substr(0, end)));
    }
    return entry;
}

std::optional<ImportReport::Skipped> ServerListReader::screen(std::string_view link, int position) {
    using Reason = ImportReport::SkipReason;
    if (!links::readUri(link)) return skipped(link, position, Reason::malformed, QStringLiteral("not a URI"));
    try {
        const links::ShareLink parsed = links::ShareLink::parse(link);
        if (const auto why = parsed.unsupportedReason(links::TunnelEngine::singBox))
            return skipped(link, position, Reason::unsupportedTransport, QString::fromStdString(*why));
    } catch (const links::LinkFormatError& error) {
        // The parser's messages are fixed texts that never repeat the link.
        return skipped(link, position, Reason::malformed, QString::fromStdString(error.message()));
    }
    return std::nullopt;
}

ServerListReader::Read ServerListReader::read(const QString& body) {
    Read result;
    const QByteArray utf8 = body.toUtf8();
    std::set<std::string, std::less<>> seen;
    int position = 0;
    for (const std::string& link :
         links::extractShareLinks(std::string_view(utf8.constData(), utf8.size()))) {
        ++position;
        // A link is marked as seen before it is screened, so a repeat of a refused link is
        // reported as a duplicate, not refused again. Repeats still advance the position.
        if (!seen.insert(link).second) {
            result.skipped.append(
                ServerListReader::skipped(link, position, ImportReport::SkipReason::duplicate, {}));
            continue;
        }
        if (auto refused = screen(link, position)) {
            result.skipped.append(std::move(*refused));
            continue;
        }
        // screen() has already turned away any link readUri cannot read, so dereferencing uri here
        // depends on that order.
        const auto uri = links::readUri(link);
        result.servers.append(locationFromUri(*uri, QString::fromStdString(link)));
    }
    return result;
}
