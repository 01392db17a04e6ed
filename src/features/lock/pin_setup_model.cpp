/*
 * Collects a new PIN in two steps: first a 4 to 6 digit entry, then the same digits again to
 * confirm. When both match, store() hands the PIN to PinService. A mismatch or a refused save
 * sends the user back to the first step. Every route out goes through finish(), which answers
 * finished() once per start(). m_generation lets a running store() notice that a finish or a new
 * start overtook it. m_round lets a page that was replaced be told apart from the current one.
 */
#include "features/lock/pin_setup_model.h"

#include "core/async/attempt.h"
#include "core/async/detach.h"
#include "core/i18n/app_strings.h"
#include "services/lock/pin_service.h"

#include <QPointer>
#include <QScopeGuard>

PinSetupModel::PinSetupModel(PinService& pins, Strings strings, QObject* parent)
    : QObject(parent)
    , m_pins(pins)
    , m_strings(std::move(strings)) {}

void PinSetupModel::start(bool dismissible, QString subtitle) {
    // Overtakes any store() still running from the previous round.
    ++m_generation;
    // For example, after two starts the round is 2, so pageGone(1) from the first page is ignored.
    ++m_round;
    m_dismissible = dismissible;
    m_subtitle = std::move(subtitle);
    m_first.clear();
    m_entered.clear();
    m_confirming = false;
    m_mismatch = false;
    m_busy = false;
    m_finished = false;
    m_error.clear();
    emit changed();
}

void PinSetupModel::digit(const QString& digit) {
    // Six digits at most, in both steps.
    if (m_busy || m_finished || m_entered.size() >= 6) return;
    if (digit.size() != 1 || !digit.front().isDigit()) return;
    m_entered += digit;
    m_mismatch = false;
    m_error.clear();
    emit changed();
}

void PinSetupModel::backspace() {
    if (m_busy || m_finished || m_entered.isEmpty()) return;
    m_entered.chop(1);
    m_mismatch = false;
    emit changed();
}

void PinSetupModel::proceed() {
    if (!canProceed() || m_finished) return;
    if (!m_confirming) {
        // The first entry moves into m_first and leaves the pad empty for the confirmation.
        m_first = std::exchange(m_entered, QString());
        m_confirming = true;
        m_error.clear();
        emit changed();
        return;
    }
    if (m_entered != m_first) {
        // A mismatch restarts from the first step. mismatch stays true until the next key press
        // clears it.
        m_mismatch = true;
        m_entered.clear();
        m_first.clear();
        m_confirming = false;
        emit changed();
        return;
    }
    // The PIN is passed by value, so the coroutine keeps its own copy after the clears that
    // finish() does.
    hc::detach(store(m_entered), QStringLiteral("Setting the PIN"));
}

QCoro::Task<> PinSetupModel::store(QString pin) {
    QPointer self(this);
    const quint64 generation = m_generation;
    m_busy = true;
    emit changed();
    const auto idle = qScopeGuard([self, generation] {
        if (!self || generation != self->m_generation) return;
        self->m_busy = false;
        emit self->changed();
    });
    const auto stored = co_await hc::attempt(m_pins.setPin(pin));
    // Also dropped if the page was abandoned or dismissed while the save ran.
    if (!self || generation != m_generation || m_finished) co_return;
    if (stored.failed()) {
        // The PIN in force stays; the user may try again from the start.
        m_error = m_strings().pinSaveFailed.toString();
        m_entered.clear();
        m_first.clear();
        m_confirming = false;
        emit changed();
        co_return;
    }
    // The setup is finished(true) only after the service call succeeds.
    finish(true);
}

void PinSetupModel::dismiss() {
    if (m_dismissible) finish(false);
}

void PinSetupModel::pageGone(int round) {
    if (round == m_round) abandon();
}

void PinSetupModel::abandon() {
    finish(false);
}

void PinSetupModel::finish(bool stored) {
    // Any number of exits (dismiss, abandon, a successful save) answer only once per start().
    if (m_finished) return;
    m_finished = true;
    // Stops the busy guard of a running store() from touching state after the answer.
    ++m_generation;
    m_busy = false;
    m_entered.clear();
    m_first.clear();
    emit changed();
    emit finished(stored);
}
