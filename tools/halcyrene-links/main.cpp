// halcyrene-links: parse, build and extract share links from the command line.
//
//   halcyrene-links parse LINK      the parsed link as one JSON object
//   halcyrene-links outbound LINK   the sing-box object for the link, compact JSON
//   halcyrene-links config LINK     the whole sing-box configuration document, compact JSON
//   halcyrene-links extract         the share links of a subscription body on stdin, one a line
//   halcyrene-links locations       the locations of a subscription body on stdin, JSON lines
//
// A rejected link prints the error text on stderr and exits with status 2; a usage
// error exits with status 1.

#include "services/custom_servers/share_link_parsing.h"
#include "services/tunnel/clash_api_endpoint.h"
#include "services/tunnel/singbox_config.h"

#include "links/link_format_error.h"
#include "links/share_link.h"
#include "links/sing_box_proxy.h"
#include "links/subscription.h"
#include "links/unsupported_by_engine_exception.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <iostream>
#include <iterator>
#include <string>

namespace {

constexpr int kRejected = 2;
constexpr int kUsage = 1;

constexpr char kUsageText[] =
    "usage: halcyrene-links parse LINK | outbound LINK | config LINK | extract | locations\n"
    "  parse     print the parsed link as one JSON object\n"
    "  outbound  print the sing-box object for the link as compact JSON\n"
    "  config    print the whole sing-box configuration document as compact JSON, with a\n"
    "            fresh Clash API secret as every connect makes one\n"
    "  extract   read a subscription body on stdin, print one link per line\n"
    "  locations read a subscription body on stdin, print the locations as JSON lines\n";

// Strings that are not valid UTF-8 can't occur in our output, but a tool must never abort.
std::string dump(const nlohmann::ordered_json& json) {
    return json.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// What a connect would write, a fresh Clash API secret included.
nlohmann::ordered_json configFor(const links::ShareLink& link) {
    ClashApiEndpoint clashApi;
    clashApi.secret = ClashApiEndpoint::generateSecret();
    return singBoxConfigFor(link, clashApi);
}

std::string readStdin() {
    std::string body{std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>()};
    return body;
}

nlohmann::ordered_json locationJson(const LocationItem& location) {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["id"] = location.id.toStdString();
    out["region"] = location.region.toStdString();
    out["country"] = location.country.toStdString();
    out["city"] = location.city.toStdString();
    out["online"] = location.online;
    out["isAuto"] = location.isAuto;
    if (location.pingMs) out["pingMs"] = *location.pingMs;
    out["isCustom"] = location.isCustom;
    if (location.link) out["link"] = location.link->toStdString();
    return out;
}

int run(int argc, char** argv) {
    const std::string command = argc >= 2 ? argv[1] : "";
    const bool takesLink = command == "parse" || command == "outbound" || command == "config";
    const bool takesStdin = command == "extract" || command == "locations";
    if ((!takesLink && !takesStdin) || (takesLink && argc != 3) || (takesStdin && argc != 2)) {
        std::cerr << kUsageText;
        return kUsage;
    }

    if (takesLink) {
        try {
            const links::ShareLink link = links::ShareLink::parse(argv[2]);
            if (command == "parse")
                std::cout << dump(link.toJson()) << '\n';
            else if (command == "outbound")
                std::cout << dump(links::SingBoxProxy::fromLink(link).outbound()) << '\n';
            else
                std::cout << dump(configFor(link)) << '\n';
        } catch (const links::LinkFormatError& error) {
            std::cerr << error.what() << '\n';
            return kRejected;
        } catch (const links::UnsupportedByEngineException& error) {
            std::cerr << error.what() << '\n';
            return kRejected;
        }
        return 0;
    }

    const std::string body = readStdin();
    if (command == "extract") {
        for (const std::string& link : links::extractShareLinks(body))
            std::cout << link << '\n';
    } else {
        for (const LocationItem& location :
             parseSubscriptionBody(QString::fromUtf8(body.data(), qsizetype(body.size()))))
            std::cout << dump(locationJson(location)) << '\n';
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    std::ios::sync_with_stdio(false);
    try {
        const int status = run(argc, argv);
        std::cout.flush();
        return status;
    } catch (const std::bad_alloc&) {
        std::cerr << "halcyrene-links: out of memory\n";
        return kUsage;
    }
}
