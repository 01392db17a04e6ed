/*
 * Keeps the app-lock PIN in the encrypted store and checks it; each public operation takes a turn
 * from m_turns, so they run one at a time. ensureLoaded pulls the record and the attempt count
 * into memory through loadFromStores, which accepts the current JSON record or either earlier
 * salted SHA-256 form. verify records the attempt before comparing, and may rewrite an earlier or
 * differently costed digest through migrate. setPin and clear order their writes around the
 * pin_enabled preference, and removeLeftovers deletes earlier forms, plus the record and the count
 * once the lock is off.
 */
#include "services/lock/pin_service.h"

#include "core/async/attempt.h"
#include "core/async/off_thread.h"
#include "core/async/with_timeout.h"
#include "core/errors/describe_error.h"
#include "core/logging/app_logger.h"
#include "core/storage/prefs_store.h"
#include "core/storage/secure_store.h"
#include "core/storage/storage_keys.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>

#include <sodium.h>

using std::chrono::milliseconds;

namespace {

// Record::fromJson refuses any other number, so a stored record carrying a different one makes the
// PIN unavailable.
constexpr int kRecordVersion = 3;
const QString kVersionField = QStringLiteral("v");
const QString kDigestField = QStringLiteral("argon2id");
const QString kDigitsField = QStringLiteral("digits");

// Bounds one read of the encrypted store by limit; an empty optional means the key holds nothing.
QCoro::Task<std::optional<QString>> readBounded(QString key, milliseconds limit) {
    QCoro::Task<std::optional<QString>> reading = hc::within(SecureStore::read(std::move(key)), limit);
    co_return co_await std::move(reading);
}

QCoro::Task<> writeBounded(QString key, std::optional<QString> value, milliseconds limit) {
    QCoro::Task<> writing = hc::within(SecureStore::write(std::move(key), std::move(value)), limit);
    co_await std::move(writing);
}

// What is not deleted now is deleted at the next start (PinService::warmUp).
QCoro::Task<> removeQuietly(QString key, milliseconds limit) {
    // Failures, time-outs included, are only logged, so the caller carries on after a failed
    // delete.
    const auto removed = co_await hc::attempt(writeBounded(key, std::nullopt, limit));
    if (removed.failed())
        AppLogger::warn(QStringLiteral("PIN: could not delete ") + key + QStringLiteral(": ") +
                        describeError(removed.error));
}

// pin is taken by value so that this copy can be wiped once hashed. The output string holds the
// algorithm, cost and salt beside the hash, and argon2Matches and needs_rehash read them from it
// later.
QString argon2Digest(QByteArray pin, unsigned long long ops, std::size_t memory) {
    char out[crypto_pwhash_STRBYTES];
    const int made = crypto_pwhash_str_alg(out, pin.constData(), static_cast<unsigned long long>(pin.size()),
                                           ops, memory, crypto_pwhash_ALG_ARGON2ID13);
    sodium_memzero(pin.data(), static_cast<size_t>(pin.size()));
    if (made != 0) throw std::runtime_error("not enough memory to hash the PIN");
    return QString::fromLatin1(out);
}

// crypto_pwhash_str_verify takes the cost and salt from the stored string itself, so records made
// with other settings still verify.
bool argon2Matches(const QByteArray& digest, QByteArray pin) {
    const bool right = crypto_pwhash_str_verify(digest.constData(), pin.constData(),
                                                static_cast<unsigned long long>(pin.size())) == 0;
    sodium_memzero(pin.data(), static_cast<size_t>(pin.size()));
    return right;
}

} // namespace

// One PIN digest in memory, whichever form it was read from; form decides how matches compares it
// and whether verify rewrites it.
struct PinService::Record {
    enum class Form { current, preferences, keystore };
    Form form = Form::current;
    // The Argon2id string (current form) or the SHA-256 hexadecimal digest (earlier forms).
    QString digest;
    // Used only by the earlier forms; the current form's salt is inside the Argon2id string.
    QString salt;
    // Can be none for an earlier form when pin_length was missing or out of range.
    std::optional<int> digits;

    QString toJson() const {
        const QJsonObject object{
            {kVersionField, kRecordVersion}, {kDigestField, digest}, {kDigitsField, digits.value_or(0)}};
        return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
    }

    static std::optional<Record> fromJson(const QString& text) {
        const QJsonObject object = QJsonDocument::fromJson(text.toUtf8()).object();
        const QString digest = object.value(kDigestField).toString();
        const int digits = object.value(kDigitsField).toInt();
        // Any other version, a digest that is not an Argon2id string, or a length outside 4 to 6
        // refuses the text. A non-object or a missing field reads as 0 or empty, and fails the
        // same checks.
        if (object.value(kVersionField).toInt() != kRecordVersion || !digest.startsWith(u"$argon2id$") ||
            digits < 4 || digits > 6)
            return std::nullopt;
        return Record{Form::current, digest, {}, digits};
    }
};

PinService::PinService(Settings settings, QObject* parent)
    : QObject(parent)
    , m_settings(std::move(settings)) {
    // sodium_init returns 1 when libsodium is already initialised; only a negative value is a
    // failure.
    if (sodium_init() < 0) throw std::runtime_error("libsodium failed to start");
}

PinService::~PinService() = default;

bool PinService::isWellFormed(const QString& pin) {
    // size() counts UTF-16 units, and only ASCII 0 to 9 pass, so digits of other scripts are
    // refused.
    if (pin.size() < 4 || pin.size() > 6) return false;
    return std::all_of(pin.begin(), pin.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

QString PinService::legacyDigest(const QString& pin, const QString& salt) {
    // Example: salt "s" and PIN "1234" hash the bytes "s:1234".
    const QByteArray input = salt.toUtf8() + ':' + pin.toUtf8();
    return QString::fromLatin1(QCryptographicHash::hash(input, QCryptographicHash::Sha256).toHex());
}

bool PinService::pinEnabled() const {
    return PrefsStore::get(PrefKeys::pinEnabled);
}

std::optional<int> PinService::digits() const {
    // The loaded record's count comes first; the preference is only a fallback, and is accepted
    // from 1 to 6.
    if (m_record && m_record->digits) return m_record->digits;
    const std::optional<qint64> stored = PrefsStore::get(PrefKeys::pinLength);
    if (!stored || *stored < 1 || *stored > 6) return std::nullopt;
    return int(*stored);
}

milliseconds PinService::waitRemaining() const {
    // Reads the count as this process holds it. Before any load it is the empty count, which gives
    // 0 under the default policy.
    return m_attempts.remaining(now(), m_settings.waits);
}

BootInstant PinService::now() const {
    return m_settings.clock ? m_settings.clock() : BootClock::now();
}

void PinService::forget() {
    // Drops only what is in memory; the stores are untouched, so the next ensureLoaded reads them
    // again.
    m_record.reset();
    m_attempts = {};
}

QCoro::Task<> PinService::warmUp() {
    // QPointer turns null if the service is destroyed while the coroutine is suspended, so every
    // await is followed by a check of self before members are used.
    QPointer self(this);
    hc::SerialTurns::Turn turn = co_await m_turns.take();
    // Logged where it failed; a check will answer with the same failure.
    co_await hc::attempt(ensureLoaded());
    if (!self) co_return;
    co_await removeLeftovers();
}

QCoro::Task<bool> PinService::ensureLoaded() {
    // With the lock off nothing is loaded, and the caller gets false rather than an error.
    if (!pinEnabled()) co_return false;
    if (m_record) co_return true;
    QPointer self(this);
    const auto loaded = co_await hc::attempt(loadFromStores());
    // If the service was destroyed during the load, this throws as unavailable without touching
    // any member.
    if (!self) throw PinUnavailableException();
    if (!loaded.failed()) co_return true;
    // A partly loaded state is dropped, so the next call starts again from the stores.
    forget();
    try {
        // Rethrown only to pick the log line. Every branch ends in PinUnavailableException below,
        // and one already of that kind gets no second line.
        std::rethrow_exception(loaded.error);
    } catch (const PinUnavailableException&) {
    } catch (const hc::TimeoutError&) {
        AppLogger::warn(QStringLiteral("PIN: Keystore read timed out"));
    } catch (...) {
        AppLogger::warn(QStringLiteral("PIN: the records could not be read: ") + describeError(loaded.error));
    }
    throw PinUnavailableException();
}

QCoro::Task<> PinService::loadFromStores() {
    QPointer self(this);
    const milliseconds limit = m_settings.storeLimit;
    std::optional<Record> record;
    // A stored record wins over any earlier form, and one that does not parse is never replaced by
    // them.
    const std::optional<QString> stored = co_await readBounded(SecureKeys::pinRecord, limit);
    if (stored) {
        record = Record::fromJson(*stored);
        if (!record) {
            AppLogger::warn(QStringLiteral("PIN: the record is malformed"));
            throw PinUnavailableException();
        }
    } else {
        // Earlier forms are tried in order, the preference pair and then the encrypted-store pair,
        // and each needs both halves.
        const std::optional<QString> salt = PrefsStore::get(PrefKeys::pinSaltV2);
        const std::optional<QString> digest = PrefsStore::get(PrefKeys::pinHashV2);
        if (salt && digest) {
            // Their length comes from digits(), that is pin_length, because these forms never
            // stored it.
            record = Record{Record::Form::preferences, *digest, *salt, digits()};
        } else if (salt || digest) {
            AppLogger::warn(QStringLiteral("PIN: half of the earlier record is missing"));
            throw PinUnavailableException();
        } else {
            // Each read has its own limit, so one load can spend several times storeLimit.
            const std::optional<QString> oldSalt = co_await readBounded(SecureKeys::pinSalt, limit);
            const std::optional<QString> oldDigest = co_await readBounded(SecureKeys::pinHash, limit);
            if (!oldSalt || !oldDigest) {
                AppLogger::warn(oldSalt || oldDigest
                                    ? QStringLiteral("PIN: half of the earliest record is missing")
                                    : QStringLiteral("PIN: the lock is on but no PIN is stored"));
                throw PinUnavailableException();
            }
            record = Record{Record::Form::keystore, *oldDigest, *oldSalt, digits()};
        }
    }
    const std::optional<QString> attemptsText = co_await readBounded(SecureKeys::pinAttempts, limit);
    if (!self) throw PinUnavailableException();
    // With no stored count, the attempts start empty: no failures and no wait.
    PinAttempts attempts;
    // An unparseable count becomes freeAttempts failures with no end. Under the default policy
    // that is a full 30 s wait, measured from now by anchoredIn.
    if (attemptsText) {
        const std::optional<PinAttempts> parsed = PinAttempts::fromJson(*attemptsText);
        if (!parsed) AppLogger::warn(QStringLiteral("PIN: the attempt count is malformed; a wait applies"));
        // An unreadable count is read as the first wait, never as a clean slate.
        attempts = parsed.value_or(PinAttempts{m_settings.waits.freeAttempts, {}});
    }
    // Memory is set only after every read has succeeded, so a failed load never leaves a record
    // without its count.
    m_record = std::make_unique<Record>(*record);
    // An end from another boot restarts the remaining wait from now; an end from this boot keeps
    // its place.
    m_attempts = attempts.anchoredIn(now(), m_settings.waits);
    emit attemptsChanged();
    emit digitsChanged();
    // The record's count wins: a crash may have left the preference of the PIN before.
    const std::optional<qint64> storedDigits = PrefsStore::get(PrefKeys::pinLength);
    // Only the current form carries its own length. The preference is repaired quietly, and a
    // failed repair is tried again at the next load.
    if (record->form == Record::Form::current && storedDigits != std::optional<qint64>(record->digits))
        co_await hc::attempt(PrefsStore::set(PrefKeys::pinLength, std::optional<qint64>(record->digits)));
}

QCoro::Task<> PinService::removeLeftovers() {
    QPointer self(this);
    const milliseconds limit = m_settings.storeLimit;
    const bool lockOn = pinEnabled();
    // While the lock is on, nothing is deleted until a current record is in memory, so the only
    // readable PIN is never removed.
    if (lockOn && (!m_record || m_record->form != Record::Form::current)) co_return;
    // Earlier forms, once a record exists or the lock is off; a record and a count, only of
    // a lock that is off.
    QList<QString> keys{SecureKeys::pinSalt, SecureKeys::pinHash};
    if (!lockOn) keys << SecureKeys::pinRecord << SecureKeys::pinAttempts;
    for (const QString& key : keys) {
        // A read that fails counts as maybe present, and the key is deleted anyway.
        const auto present = co_await hc::attempt(readBounded(key, limit));
        if (!self) co_return;
        if (present.failed() || present.value->has_value()) co_await removeQuietly(key, limit);
        if (!self) co_return;
    }
    for (const PrefKey<QString>& key : {PrefKeys::pinSaltV2, PrefKeys::pinHashV2}) {
        // A failed delete of the preference pair is ignored and left for the next start.
        if (PrefsStore::get(key)) co_await hc::attempt(PrefsStore::remove(key));
        if (!self) co_return;
    }
}

QCoro::Task<bool> PinService::matches(Record record, QString pin) {
    // Argon2id verification is costly, so it runs off the calling thread; the earlier forms need a
    // single SHA-256 and are compared here.
    if (record.form == Record::Form::current) {
        QCoro::Task<bool> checking =
            hc::offThread<bool>([digest = record.digest.toLatin1(), bytes = pin.toUtf8()] {
                return argon2Matches(digest, bytes);
            });
        co_return co_await std::move(checking);
    }
    const QByteArray expected = record.digest.toLatin1();
    const QByteArray given = legacyDigest(pin, record.salt).toLatin1();
    // Lengths are compared first because sodium_memcmp needs equal sizes; its time does not depend
    // on where the bytes differ.
    co_return expected.size() == given.size() &&
        sodium_memcmp(expected.constData(), given.constData(), static_cast<size_t>(given.size())) == 0;
}

QCoro::Task<> PinService::storeRecord(const QString& pin) {
    QPointer self(this);
    // Hashed off the calling thread with the settings' cost: by default 2 passes over 64 MiB.
    QCoro::Task<QString> hashing =
        hc::offThread<QString>([bytes = pin.toUtf8(), ops = m_settings.hashOps,
                                memory = m_settings.hashMemory] { return argon2Digest(bytes, ops, memory); });
    const QString digest = co_await std::move(hashing);
    // Destroyed while hashing: nothing has been written, so the earlier PIN stays in force.
    if (!self) throw PinNotSavedError("the PIN service is gone");
    const Record record{Record::Form::current, digest, {}, int(pin.size())};
    // One write replaces the whole record, digest and length together.
    co_await writeBounded(SecureKeys::pinRecord, record.toJson(), m_settings.storeLimit);
    if (!self) throw PinNotSavedError("the PIN service is gone");
    // Memory follows the store only after the write has returned.
    m_record = std::make_unique<Record>(record);
    emit digitsChanged();
    // The record says the same; the preference is for whoever reads it first.
    const auto noted =
        co_await hc::attempt(PrefsStore::set(PrefKeys::pinLength, std::optional<qint64>(pin.size())));
    if (noted.failed())
        AppLogger::warn(QStringLiteral("PIN: could not note its length: ") + describeError(noted.error));
}

QCoro::Task<> PinService::migrate(QString pin) {
    QPointer self(this);
    // Errors are caught here, so a failed rewrite never fails a check that already accepted the
    // PIN.
    const auto stored = co_await hc::attempt(storeRecord(pin));
    if (!self) co_return;
    if (stored.failed()) {
        // Uncertain whether the write landed: read again next time.
        m_record.reset();
        AppLogger::warn(QStringLiteral("PIN: could not rewrite the record: ") + describeError(stored.error));
        co_return;
    }
    // Earlier forms are deleted only once the new record is stored.
    co_await removeLeftovers();
}

QCoro::Task<PinCheck> PinService::verify(QString pin) {
    QPointer self(this);
    hc::SerialTurns::Turn turn = co_await m_turns.take();
    if (!self) throw PinUnavailableException();
    const bool present = co_await ensureLoaded();
    if (!self) throw PinUnavailableException();
    // Lock off: rejected with no wait, and no attempt is counted.
    if (!present) co_return PinCheck{PinCheck::Outcome::rejected, milliseconds(0)};

    // Example with the default policy: at 5 failures, with the end 20 s ahead, 20 s is returned
    // and the PIN is not compared.
    const milliseconds waiting = m_attempts.remaining(now(), m_settings.waits);
    if (waiting > milliseconds(0)) co_return PinCheck{PinCheck::Outcome::waiting, waiting};

    // Counted before the comparison: stopping the program after a wrong PIN hides nothing.
    const PinAttempts counted = m_attempts.failedOnceMore(now(), m_settings.waits);
    // If the count cannot be stored, the check stops as unavailable, so no comparison happens
    // unrecorded.
    const auto recorded =
        co_await hc::attempt(writeBounded(SecureKeys::pinAttempts, counted.toJson(), m_settings.storeLimit));
    if (!self) throw PinUnavailableException();
    if (recorded.failed()) {
        AppLogger::warn(QStringLiteral("PIN: could not record the attempt: ") +
                        describeError(recorded.error));
        forget();
        throw PinUnavailableException();
    }
    // The count enters memory only after the store holds it; a wrong PIN keeps it, and a right one
    // resets it below.
    m_attempts = counted;
    emit attemptsChanged();

    const Record record = *m_record;
    const bool right = co_await matches(record, pin);
    if (!self) throw PinUnavailableException();
    // The wait returned is the one this failure has just set: 0 after the fourth wrong PIN and 30
    // s after the fifth, under the default policy.
    if (!right) co_return PinCheck{PinCheck::Outcome::rejected, counted.remaining(now(), m_settings.waits)};

    // A right PIN clears the count, first in memory and then in the store.
    m_attempts = {};
    emit attemptsChanged();
    co_await removeQuietly(SecureKeys::pinAttempts, m_settings.storeLimit);
    if (!self) co_return PinCheck{PinCheck::Outcome::accepted, milliseconds(0)};
    // needs_rehash compares the cost inside the stored string with the settings, so a record
    // hashed at other limits is remade now that the PIN is known.
    const bool weaker = record.form == Record::Form::current &&
                        crypto_pwhash_str_needs_rehash(record.digest.toLatin1().constData(),
                                                       m_settings.hashOps, m_settings.hashMemory) != 0;
    // migrate logs its own failures, so the answer is accepted either way.
    if (record.form != Record::Form::current || weaker) co_await migrate(pin);
    co_return PinCheck{PinCheck::Outcome::accepted, milliseconds(0)};
}

QCoro::Task<> PinService::setPin(QString pin) {
    // Checked before taking a turn, so a malformed PIN throws without waiting on other operations.
    if (!isWellFormed(pin)) throw std::invalid_argument("a PIN has 4 to 6 digits");
    QPointer self(this);
    hc::SerialTurns::Turn turn = co_await m_turns.take();
    if (!self) throw PinNotSavedError("the PIN service is gone");
    const auto stored = co_await hc::attempt(storeRecord(pin));
    if (!self) throw PinNotSavedError("the PIN service is gone");
    if (stored.failed()) {
        // The write may still land: what is in force is read again next time.
        forget();
        AppLogger::warn(QStringLiteral("PIN: could not store a new PIN: ") + describeError(stored.error));
        throw PinNotSavedError(describeError(stored.error).toStdString());
    }
    // The new PIN starts with no failures and no wait.
    m_attempts = {};
    emit attemptsChanged();
    co_await removeQuietly(SecureKeys::pinAttempts, m_settings.storeLimit);
    if (!self) co_return;
    if (!pinEnabled()) {
        // Last, once the record is stored: until here the lock stays as it was.
        const auto enabled = co_await hc::attempt(PrefsStore::set(PrefKeys::pinEnabled, true));
        if (!self) co_return;
        if (enabled.failed()) {
            // The record may now hold the new PIN while the lock stays off; dropping memory makes
            // the next load follow whatever the stores say.
            forget();
            AppLogger::warn(QStringLiteral("PIN: could not turn the lock on: ") +
                            describeError(enabled.error));
            throw PinNotSavedError(describeError(enabled.error).toStdString());
        }
    }
    // Emitted once both the record and the lock are in force.
    emit pinChanged();
    // With a current record in memory and the lock on, this deletes only the earlier forms.
    co_await removeLeftovers();
}

QCoro::Task<> PinService::clear() {
    QPointer self(this);
    hc::SerialTurns::Turn turn = co_await m_turns.take();
    if (!self) co_return;
    // Memory goes first, so nothing is checked against the old PIN while the stores change.
    forget();
    // First: with the lock off, whatever a crash leaves behind is never read again.
    co_await PrefsStore::set(PrefKeys::pinEnabled, false);
    if (!self) co_return;
    emit pinChanged();
    emit attemptsChanged();
    // A failed removal of the length is ignored.
    co_await hc::attempt(PrefsStore::remove(PrefKeys::pinLength));
    if (!self) co_return;
    emit digitsChanged();
    // With the lock now off, this also deletes the record and the count.
    co_await removeLeftovers();
}
