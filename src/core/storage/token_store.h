#pragma once

#include "core/models/token_pair.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

// The session's two tokens, as the HTTP client and the session reach them. They live
// in the secure store, whose memory cache makes a read cheap and a write visible at
// once; this object is the one place that names their keys.
class TokenStore {
public:
    QCoro::Task<std::optional<QString>> accessToken() const;
    QCoro::Task<std::optional<QString>> refreshToken() const;
    // Stores a new pair, the access token first.
    QCoro::Task<> store(TokenPair tokens) const;
};
