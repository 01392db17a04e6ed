#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>
#include <optional>

class SecretBackend;

// Credentials and connection secrets in the OS encrypted store. The two session
// tokens are cached in memory and their writes are bounded in time, so a slow
// store never freezes a sign-in or a request.
class SecureStore {
public:
    static constexpr std::chrono::milliseconds kTokenWriteBound{5000};

    // Binds the backend (the OS store unless given) and empties the token cache.
    static void init(std::unique_ptr<SecretBackend> backend = nullptr,
                     std::chrono::milliseconds tokenWriteBound = kTokenWriteBound);
    static bool isInitialised();

    static QCoro::Task<std::optional<QString>> read(QString key);
    // An absent value deletes the key.
    static QCoro::Task<> write(QString key, std::optional<QString> value);
    static QCoro::Task<> remove(QString key);
    // Deletes the session tokens, the device ids and the connection secrets.
    static QCoro::Task<> clearSession();

    static bool isTokenKey(const QString& key);
};
