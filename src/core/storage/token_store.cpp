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
    co_await SecureStore::write(SecureKeys::accessToken, tokens.accessToken);
    co_await SecureStore::write(SecureKeys::refreshToken, tokens.refreshToken);
}
