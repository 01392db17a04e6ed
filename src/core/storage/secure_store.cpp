#include "core/storage/secure_store.h"

#include "core/async/attempt.h"
#include "core/async/with_timeout.h"
#include "core/errors/describe_error.h"
#include "core/logging/app_logger.h"
#include "core/storage/keychain_backend.h"
#include "core/storage/storage_keys.h"

#include <QHash>

#include <stdexcept>

namespace {

struct SecureState {
    std::shared_ptr<SecretBackend> backend;
    QHash<QString, std::optional<QString>> cache;
    std::chrono::milliseconds tokenWriteBound = SecureStore::kTokenWriteBound;
};

SecureState& state() {
    static SecureState s;
    return s;
}

std::shared_ptr<SecretBackend> backend() {
    if (!state().backend) throw std::logic_error("SecureStore used before init");
    return state().backend;
}

// Holds the backend alive for a write that may outlive its bounded wait.
QCoro::Task<> persist(std::shared_ptr<SecretBackend> store, QString key, std::optional<QString> value) {
    if (value)
        co_await store->write(key, *value);
    else
        co_await store->remove(key);
}

} // namespace

void SecureStore::init(std::unique_ptr<SecretBackend> store, std::chrono::milliseconds tokenWriteBound) {
    auto& s = state();
    s.backend =
        store ? std::shared_ptr<SecretBackend>(std::move(store)) : std::make_shared<KeychainBackend>();
    s.cache.clear();
    s.tokenWriteBound = tokenWriteBound;
}

bool SecureStore::isInitialised() {
    return state().backend != nullptr;
}

bool SecureStore::isTokenKey(const QString& key) {
    return key == QLatin1String(SecureKeys::accessToken.name) ||
           key == QLatin1String(SecureKeys::refreshToken.name);
}

QCoro::Task<std::optional<QString>> SecureStore::read(QString key) {
    const bool token = isTokenKey(key);
    if (token) {
        const auto cached = state().cache.constFind(key);
        if (cached != state().cache.constEnd()) co_return *cached;
    }
    auto store = backend();
    std::optional<QString> value = co_await store->read(key);
    // A write that happened while this read was pending is newer; keep it.
    if (token && !state().cache.contains(key)) state().cache.insert(key, value);
    co_return token ? state().cache.value(key) : value;
}

QCoro::Task<> SecureStore::write(QString key, std::optional<QString> value) {
    auto store = backend();
    if (!isTokenKey(key)) {
        co_await persist(store, key, value);
        co_return;
    }
    state().cache.insert(key, value);
    const auto persisted =
        co_await hc::attempt(hc::withTimeout(persist(store, key, value), state().tokenWriteBound));
    if (!persisted.value.value_or(false)) {
        const QString reason =
            persisted.failed() ? describeError(persisted.error) : QStringLiteral("timed out");
        AppLogger::warn(QStringLiteral("SecureStore persist of ") + key +
                        QStringLiteral(" stalled/failed: ") + reason);
    }
}

QCoro::Task<> SecureStore::remove(QString key) {
    co_await write(std::move(key), std::nullopt);
}

QCoro::Task<> SecureStore::clearSession() {
    co_await remove(SecureKeys::accessToken);
    co_await remove(SecureKeys::refreshToken);
    auto store = backend();
    for (const SecureKey& key : {SecureKeys::connectionProfile, SecureKeys::deviceId,
                                 SecureKeys::devicePublicId, SecureKeys::personalAccess}) {
        co_await store->remove(key);
    }
}
