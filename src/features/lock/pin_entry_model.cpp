/*
 * Holds the state of a PIN pad that checks an existing PIN: the digits typed so far, the message
 * to show, whether a check is running, and the wait imposed after wrong tries. Keypad calls
 * (digit, backspace, submit) change the typed text and may start check(), which asks PinService to
 * verify it and turns the answer into an unlock, a message or a wait. The PinService signals and a
 * one-second timer drive followWait(), which keeps the countdown running only while a wait lasts.
 * reset() raises m_generation so a check still in flight ignores its answer.
 */
#include "features/lock/pin_entry_model.h"

#include "core/async/attempt.h"
#include "core/async/detach.h"
#include "core/i18n/app_strings.h"
#include "core/i18n/text_format.h"
#include "services/lock/pin_service.h"

#include <QPointer>
#include <QScopeGuard>

using std::chrono::milliseconds;

namespace {
// Without a known PIN length, the pad shows this many dots, and typing stops here.
constexpr int kMaxDigits = 6;
constexpr int kLeastDigits = 4;
} // namespace

PinEntryModel::PinEntryModel(PinService& pins, Strings strings, QObject* parent)
    : QObject(parent)
    , m_pins(pins)
    , m_strings(std::move(strings)) {
    // Each tick runs followWait(), which emits waitChanged so waitText() is read again and shows
    // one second less.
    m_countdown.setInterval(1000);
    connect(&m_countdown, &QTimer::timeout, this, &PinEntryModel::followWait);
    connect(&m_pins, &PinService::attemptsChanged, this, &PinEntryModel::followWait);
    connect(&m_pins, &PinService::digitsChanged, this, &PinEntryModel::changed);
    // A wait already running when the model is built starts the countdown at once.
    followWait();
}

int PinEntryModel::total() const {
    // An unknown length falls back to six dots.
    return m_pins.digits().value_or(kMaxDigits);
}

bool PinEntryModel::showContinue() const {
    return !m_pins.digits().has_value();
}

bool PinEntryModel::waiting() const {
    return m_pins.waitRemaining() > milliseconds(0);
}

QString PinEntryModel::clockText(milliseconds wait) {
    // Rounded up: "0:01" until the very end.
    const qint64 seconds = (wait.count() + 999) / 1000;
    // For example, 61001 ms becomes (61001 + 999) / 1000 = 62 seconds, shown as "1:02".
    return QString::number(seconds / 60) + QLatin1Char(':') +
           QStringLiteral("%1").arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QString PinEntryModel::waitText() const {
    if (!waiting()) return {};
    return TextFormat::fill(m_strings().pinWaitCountdown, u"{time}", clockText(m_pins.waitRemaining()));
}

// Runs on every timer tick and on every change of the service's attempts.
void PinEntryModel::followWait() {
    if (waiting()) {
        // QTimer::start() on an active timer restarts it, so the check keeps the one-second rhythm
        // steady across repeated calls.
        if (!m_countdown.isActive()) m_countdown.start();
    } else {
        m_countdown.stop();
    }
    emit waitChanged();
    emit changed();
}

void PinEntryModel::digit(const QString& digit) {
    // Typing stops at total(): the known length, or six when the length is unknown.
    if (m_unlocked || m_busy || waiting() || m_entered.size() >= total()) return;
    if (digit.size() != 1 || !digit.front().isDigit()) return;
    m_entered += digit;
    m_error.clear();
    emit changed();
    // With a known length, the check runs once all digits are in. Without one, the fourth and
    // fifth digits start a silent check(false), and the sixth starts a check with messages,
    // because no more digits can follow.
    if (const std::optional<int> digits = m_pins.digits()) {
        if (m_entered.size() == *digits) hc::detach(check(true), QStringLiteral("PIN check"));
    } else if (m_entered.size() >= kLeastDigits) {
        hc::detach(check(m_entered.size() == kMaxDigits), QStringLiteral("PIN check"));
    }
}

void PinEntryModel::backspace() {
    if (m_unlocked || m_busy || m_entered.isEmpty()) return;
    m_entered.chop(1);
    m_error.clear();
    emit changed();
}

void PinEntryModel::submit() {
    if (!canContinue()) return;
    hc::detach(check(true), QStringLiteral("PIN check"));
}

void PinEntryModel::reset() {
    // A check still awaiting its answer captured the old value, so it drops its result and leaves
    // m_busy alone.
    ++m_generation;
    m_entered.clear();
    m_error.clear();
    m_busy = false;
    m_unlocked = false;
    followWait();
}

QCoro::Task<> PinEntryModel::check(bool withMessages) {
    QPointer self(this);
    // Captured before the await so the answer can be matched to the same round of typing.
    const quint64 generation = m_generation;
    if (withMessages) {
        // Only a check with messages shows as busy and blocks typing. A silent check lets the user
        // keep typing.
        m_busy = true;
        emit changed();
    }
    // Cleared on every way out, a failure included, unless a reset took over.
    const auto idle = qScopeGuard([self, generation, withMessages] {
        if (!self || !withMessages || generation != self->m_generation) return;
        self->m_busy = false;
        emit self->changed();
    });
    // Copied because a silent check lets digits keep arriving while the service verifies.
    const QString entered = m_entered;
    const auto checked = co_await hc::attempt(m_pins.verify(entered));
    // Dropped if the model is gone, a reset came in between, or an earlier check already unlocked.
    if (!self || generation != m_generation || m_unlocked) co_return;
    if (checked.failed()) {
        try {
            // Only PinUnavailableException is caught here and leads to the message below. Any
            // other exception leaves check() as an exception.
            std::rethrow_exception(checked.error);
        } catch (const PinUnavailableException&) {
        }
        m_error = m_strings().pinCheckFailed.toString();
        m_entered.clear();
        emit changed();
        co_return;
    }
    switch (checked.value->outcome) {
    case PinCheck::Outcome::accepted:
        m_unlocked = true;
        emit accepted();
        co_return;
    case PinCheck::Outcome::waiting:
        // The service imposed a wait: the typing is cleared, and followWait() below starts the
        // countdown.
        m_error.clear();
        m_entered.clear();
        break;
    case PinCheck::Outcome::rejected:
        // A silent check leaves the typing alone, unless it started a wait.
        if (!withMessages && checked.value->wait == milliseconds(0)) co_return;
        m_error = withMessages ? m_strings().incorrectPin.toString() : QString();
        m_entered.clear();
        break;
    }
    emit changed();
    // Picks up a wait that this answer started.
    followWait();
}
