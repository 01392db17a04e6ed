#include "services/analytics/analytics.h"

#include "core/logging/app_logger.h"

#include <array>

namespace {
constexpr std::array kEvents{"app_open",           "login_success",    "connect_button_pressed",
                             "connection_success", "connection_error", "subscription_screen_open"};
}

void Analytics::event(const QString& name) {
    for (const char* known : kEvents) {
        if (name == QLatin1String(known)) {
            AppLogger::debug(QStringLiteral("event:") + name);
            return;
        }
    }
}
