#pragma once

#include <QJsonObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>

class CommandContext;
class ConnectionController;
struct AppStrings;

// The connection as the connection commands and status see and report it.
class ConnectionView {
public:
    // The controller once it knows whether the engine is the demo stand-in; null when
    // the instance is stopping meanwhile.
    static QCoro::Task<ConnectionController*> ready(std::shared_ptr<CommandContext> context);

    // {"state": "connected", "location": {"id", "name", "country_code"}, "latency_ms": 42 or
    // null, "connected_at": ISO 8601 or null, "error": text or null, "demo": false}
    static QJsonObject data(const ConnectionController& connection);
    // "Connection: Connected · 42 ms", "Location: Frankfurt", and the demo notice.
    static QString text(const ConnectionController& connection, const AppStrings& strings);
    // The status in words, for the lines above.
    static QString statusText(const ConnectionController& connection, const AppStrings& strings);
};
