/*
 * Seals the custom server list's JSON with libsodium secretbox under a random key kept in the OS
 * secret store, and writes it to the preferences behind a prefix; load reads the preference back,
 * passing an unprefixed value through as plain JSON and opening a prefixed one with the stored
 * key. A shared State holds the key, the time bound and the kept-for-run flag. Each coroutine
 * copies the shared_ptr first, so the state stays alive while it is suspended even if the store
 * object goes. Any failure or timeout of the secret store becomes SecretStoreUnavailable, which
 * load and save catch to set the kept-for-run flag, after which save writes nothing for the rest
 * of the run.
 */
#include "services/servers/custom_server_store.h"

#include "core/async/with_timeout.h"
#include "core/errors/describe_error.h"
#include "core/logging/app_logger.h"
#include "core/storage/prefs_store.h"
#include "core/storage/secure_store.h"
#include "core/storage/storage_keys.h"

#include <sodium.h>

#include <optional>
#include <stdexcept>

namespace {

// Marks a sealed value; anything else in the preference is the older plain JSON.
constexpr QLatin1String kSealedPrefix("sealed1:");

QByteArray seal(const QByteArray& plain, const QByteArray& key) {
    // The box is laid out as nonce, then MAC, then ciphertext as long as the plain text: 100 bytes
    // of JSON give 24 + 16 + 100 = 140 bytes.
    QByteArray box(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.size(), Qt::Uninitialized);
    auto* nonce = reinterpret_cast<unsigned char*>(box.data());
    // A fresh random nonce for each seal, so sealing the same list twice gives different boxes.
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES,
                          reinterpret_cast<const unsigned char*>(plain.constData()), quint64(plain.size()),
                          nonce, reinterpret_cast<const unsigned char*>(key.constData()));
    return box;
}

std::optional<QByteArray> open(const QByteArray& box, const QByteArray& key) {
    // Anything shorter than nonce plus MAC cannot hold even an empty message; refusing it keeps
    // the plain size below from going negative.
    if (box.size() < qsizetype(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES)) return std::nullopt;
    const auto* nonce = reinterpret_cast<const unsigned char*>(box.constData());
    // The MAC and ciphertext together are the length open_easy expects; the plain text is that
    // minus the MAC.
    const qsizetype cipherSize = box.size() - qsizetype(crypto_secretbox_NONCEBYTES);
    QByteArray plain(cipherSize - qsizetype(crypto_secretbox_MACBYTES), Qt::Uninitialized);
    // A nonzero result means the MAC did not verify, from a wrong key or changed bytes, and no
    // plain text is returned.
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()),
                                   nonce + crypto_secretbox_NONCEBYTES, quint64(cipherSize), nonce,
                                   reinterpret_cast<const unsigned char*>(key.constData())) != 0)
        return std::nullopt;
    return plain;
}

void wipe(QByteArray& bytes) {
    // sodium_memzero clears the bytes in a way the compiler may not drop, before the buffer is
    // released.
    if (!bytes.isEmpty()) sodium_memzero(bytes.data(), size_t(bytes.size()));
    bytes.clear();
}

// Its own type, so load and save catch only secret store failures and let other exceptions
// through.
class SecretStoreUnavailable : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace

struct CustomServerStore::State {
    std::chrono::milliseconds limit;
    QByteArray key; // empty until read or made
    bool keptForRun = false;

    // Runs when the last holder of the state lets go, including a coroutine still running after
    // the store is gone.
    ~State() { wipe(key); }

    // The stored key; none when there is none. Throws SecretStoreUnavailable.
    static QCoro::Task<std::optional<QByteArray>> readKey(std::shared_ptr<State> state) {
        // The outer optional is empty on timeout, the inner one when the secret store has no
        // entry.
        std::optional<std::optional<QString>> stored;
        try {
            stored = co_await hc::withTimeout(SecureStore::read(SecureKeys::customServersKey), state->limit);
        } catch (...) {
            throw SecretStoreUnavailable(describeError(std::current_exception()).toStdString());
        }
        if (!stored) throw SecretStoreUnavailable("timed out");
        if (!*stored) co_return std::nullopt;
        // An entry that does not decode to exactly KEYBYTES bytes counts as no key: sealingKey
        // then makes and stores a new one, and load reports the key as missing.
        QByteArray key = QByteArray::fromBase64(stored->value().toLatin1());
        if (key.size() != qsizetype(crypto_secretbox_KEYBYTES)) co_return std::nullopt;
        co_return key;
    }

    // The key for sealing: the stored one, or a new one stored first. Throws SecretStoreUnavailable.
    static QCoro::Task<QByteArray> sealingKey(std::shared_ptr<State> state) {
        // The cached key spares a secret store round trip on every save after the first.
        if (!state->key.isEmpty()) co_return state->key;
        if (auto stored = co_await readKey(state)) {
            state->key = *stored;
            co_return state->key;
        }
        QByteArray key(crypto_secretbox_KEYBYTES, Qt::Uninitialized);
        crypto_secretbox_keygen(reinterpret_cast<unsigned char*>(key.data()));
        // The new key is cached only after the secret store accepts it, so a list is not sealed
        // with a key that was not stored.
        bool written = false;
        try {
            written = co_await hc::withTimeout(
                SecureStore::write(SecureKeys::customServersKey, QString::fromLatin1(key.toBase64())),
                state->limit);
        } catch (...) {
            throw SecretStoreUnavailable(describeError(std::current_exception()).toStdString());
        }
        if (!written) throw SecretStoreUnavailable("timed out");
        state->key = key;
        co_return key;
    }

    void keepForRun(const QString& why) {
        // Only the first failure is logged; the flag then stays set for the life of the store.
        if (keptForRun) return;
        keptForRun = true;
        AppLogger::warn(
            QStringLiteral("Custom servers are kept for this run only: the secret store failed: ") + why);
    }
};

CustomServerStore::CustomServerStore(std::chrono::milliseconds secretStoreLimit)
    : m_state(std::make_shared<State>()) {
    m_state->limit = secretStoreLimit;
    // Every random and secretbox call needs sodium_init to have succeeded; a repeat call returns
    // 1, which passes.
    if (sodium_init() < 0) throw std::runtime_error("libsodium could not start");
}

CustomServerStore::~CustomServerStore() = default;

bool CustomServerStore::keptForRun() const {
    return m_state->keptForRun;
}

QCoro::Task<CustomServerStore::Loaded> CustomServerStore::load() {
    auto state = m_state;
    Loaded loaded;
    // A missing and an empty preference both give an empty Loaded with no problem.
    const QString stored = PrefsStore::get(PrefKeys::customServers).value_or(QString());
    if (stored.isEmpty()) co_return loaded;
    // An unprefixed value is older plain JSON; plain tells the caller to save once so it gets
    // sealed.
    if (!stored.startsWith(kSealedPrefix)) {
        loaded.json = stored.toUtf8();
        loaded.plain = true;
        co_return loaded;
    }
    std::optional<QByteArray> key;
    try {
        key = co_await State::readKey(state);
    } catch (const SecretStoreUnavailable& error) {
        // Keeping for the run stops any save this run from replacing a sealed value a later run
        // may still open.
        state->keepForRun(QString::fromStdString(error.what()));
        loaded.problem = QStringLiteral("the secret store holding its key is unavailable");
        co_return loaded;
    }
    // The flag is not set here, so a later save makes a new key and replaces the sealed value it
    // could not open.
    if (!key) {
        loaded.problem = QStringLiteral("its key is missing from the secret store");
        co_return loaded;
    }
    // Cached before opening, so save reuses it without asking the secret store again.
    state->key = *key;
    // Bytes that do not open as a box, such as a truncated value, end in the problem below.
    const QByteArray box = QByteArray::fromBase64(stored.mid(kSealedPrefix.size()).toLatin1());
    if (auto plain = open(box, *key)) {
        loaded.json = std::move(*plain);
    } else {
        loaded.problem = QStringLiteral("it does not open with its key");
    }
    co_return loaded;
}

QCoro::Task<bool> CustomServerStore::save(QByteArray json) {
    auto state = m_state;
    // After a secret store failure this run, nothing reaches the preferences, leaving the stored
    // value as it was.
    if (state->keptForRun) co_return false;
    QByteArray key;
    try {
        key = co_await State::sealingKey(state);
    } catch (const SecretStoreUnavailable& error) {
        state->keepForRun(QString::fromStdString(error.what()));
        co_return false;
    }
    const QByteArray box = seal(json, key);
    // The prefix marks the value as sealed for load.
    co_await PrefsStore::set(PrefKeys::customServers, kSealedPrefix + QString::fromLatin1(box.toBase64()));
    co_return true;
}
