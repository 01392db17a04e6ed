#pragma once

#include "core/async/serial_turns.h"
#include "platform/boot_clock.h"
#include "services/lock/pin_attempts.h"

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <exception>
#include <functional>
#include <optional>
#include <stdexcept>

// The lock is on but its PIN cannot be checked: the records are missing, half there,
// unreadable, or the encrypted store failed or did not answer in time. The lock screen
// then offers the way out (sign out).
class PinUnavailableException : public std::exception {
public:
    const char* what() const noexcept override { return "the PIN records are unavailable"; }
};

// A new PIN was not put in force; the PIN in force before (or none) still is.
class PinNotSavedError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What a PIN check found.
struct PinCheck {
    enum class Outcome {
        accepted,
        rejected,
        // Not checked: too many wrong PINs, and the wait has not run out.
        waiting,
    };
    Outcome outcome = Outcome::rejected;
    // The wait before the next try, when one is running (after this wrong PIN too).
    std::chrono::milliseconds wait{0};

    bool accepted() const { return outcome == Outcome::accepted; }
};

struct PinSettings {
    // Each read, write or delete of the encrypted store; past it the PIN is unavailable.
    std::chrono::milliseconds storeLimit{4000};
    // Argon2id cost: libsodium's "interactive" limits, the least a stored PIN gets.
    // Tests pass lower ones; a record made with lower ones is remade on the next right PIN.
    unsigned long long hashOps = 2;
    std::size_t hashMemory = std::size_t(64) * 1024 * 1024;
    PinWaitPolicy waits;
    // The boot clock (BootClock::now unless given).
    std::function<BootInstant()> clock;
};

// The app-lock PIN. The preferences say whether the lock is on (`pin_enabled`) and how
// many digits the PIN has (`pin_length`); the PIN itself is kept only as an Argon2id
// digest in the encrypted store (`pin_record`), never in the preferences file, with the
// count of wrong PINs beside it (`pin_attempts`), so the wait they impose survives a
// restart.
//
// Earlier forms are still read while the lock is on: a salted SHA-256 digest in the
// preferences (`pin_salt_v2`, `pin_hash_v2`) or in the encrypted store (`pin_salt`,
// `pin_hash`). The first right PIN rewrites it as a record and deletes them; a deletion
// that fails is tried again at the next start. Half of a form counts as unavailable, and
// nothing is ever read from an earlier form while a record exists or the lock is off, so
// a removed PIN never comes back.
//
// Crash safety: setPin writes the record (one write) before it turns the lock on, and
// clear turns the lock off before it deletes anything, so a crash at any point leaves the
// old PIN or the new one in force. The record carries its own number of digits, which
// wins over `pin_length` (repaired when they differ).
//
// Operations run one at a time, in the order called; every store call is bounded by
// settings.storeLimit.
class PinService : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PinService)
public:
    using Settings = PinSettings;

    explicit PinService(Settings settings = {}, QObject* parent = nullptr);
    ~PinService() override;

    // Loads the records into memory and removes what an earlier run left behind (an
    // earlier form whose deletion failed, a record of a lock that is off). Never fails.
    QCoro::Task<> warmUp();
    // Puts `pin` (4 to 6 digits) in force and turns the lock on. Throws
    // std::invalid_argument for another PIN and PinNotSavedError when it could not be
    // stored (the earlier state stays).
    QCoro::Task<> setPin(QString pin);
    // Checks `pin`. While the lock is off the answer is a rejection. Each check counts as
    // an attempt and is recorded before the comparison, so a crash cannot hide it.
    // Throws PinUnavailableException when the lock is on and the PIN cannot be checked.
    QCoro::Task<PinCheck> verify(QString pin);
    // Turns the lock off and removes the PIN. Throws when the lock could not be turned off.
    QCoro::Task<> clear();

    // The preference: the lock is on.
    bool pinEnabled() const;
    // The PIN's number of digits: the record's once loaded, else `pin_length`; none for an
    // earlier form that never recorded it.
    std::optional<int> digits() const;
    // The wait still to run before the next try, as this process knows it.
    std::chrono::milliseconds waitRemaining() const;

    static bool isWellFormed(const QString& pin);
    // The earlier forms' digest: SHA-256 over "salt:pin", in lower-case hexadecimal.
    static QString legacyDigest(const QString& pin, const QString& salt);

signals:
    // The lock was turned on or off, or the PIN changed.
    void pinChanged();
    // The count of wrong PINs or the wait changed.
    void attemptsChanged();
    void digitsChanged();

private:
    struct Record;

    // The record in memory, loaded when missing: false when the lock is off; throws
    // PinUnavailableException when it is on and cannot be loaded.
    QCoro::Task<bool> ensureLoaded();
    QCoro::Task<> loadFromStores();
    QCoro::Task<> removeLeftovers();
    QCoro::Task<bool> matches(Record record, QString pin);
    QCoro::Task<> storeRecord(const QString& pin);
    QCoro::Task<> migrate(QString pin);
    BootInstant now() const;
    void forget();

    Settings m_settings;
    hc::SerialTurns m_turns;
    std::unique_ptr<Record> m_record;
    PinAttempts m_attempts;
};
