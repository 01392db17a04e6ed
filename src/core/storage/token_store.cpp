#include "core/storage/token_store.h"

#include "core/storage/secure_store.h"
#include "core/storage/storage_keys.h"

QCoro::Task<std::optional<QString>> TokenStore::accessToken() const {
    return SecureStore::read(SecureKeys::accessToken);
}

QCoro::Task<std::optional<QString>> TokenStore::refreshToken() const {
    return SecureStore::read(SecureKeys::refreshToken);
}

QCoro::Task<> TokenStore::store(TokenPair tokens) const {
    // Both started before either is waited for: the cache holds the whole pair at once,
    // so a sign-out during a slow write can't be followed by half of the old pair.
    auto access = SecureStore::write(SecureKeys::accessToken, tokens.accessToken);
    auto refresh = SecureStore::write(SecureKeys::refreshToken, tokens.refreshToken);
    co_await std::move(access);
    co_await std::move(refresh);
}
