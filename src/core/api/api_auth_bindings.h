#pragma once

#include <qcoro/qcorotask.h>

#include <functional>

// Lets the HTTP client, built before the session, ask the session controller to
// refresh tokens without depending on it. Empty until the session is first built.
struct ApiAuthBindings {
    std::function<QCoro::Task<bool>()> refreshTokens;
};
