/*
 * Wraps a PinEntryModel with a close button and a sign-out escape, and turns their outcomes into
 * one finished(bool) per start(). An accepted PIN answers true. Closing, abandoning or completing
 * the escape answers false. While the escape runs, busy blocks close and a second escape.
 */
#include "features/lock/pin_verify_model.h"

#include "core/async/detach.h"

#include <QPointer>
#include <QScopeGuard>

PinVerifyModel::PinVerifyModel(PinService& pins, PinEntryModel::Strings strings, Escape escape,
                               QObject* parent)
    : QObject(parent)
    , m_entry(pins, std::move(strings))
    , m_escape(std::move(escape)) {
    // The entry model accepting the PIN is the only path that answers true.
    connect(&m_entry, &PinEntryModel::accepted, this, [this] { finish(true); });
}

void PinVerifyModel::start() {
    ++m_round;
    // Clears the pad and drops any check still running from the previous round.
    m_entry.reset();
    m_finished = false;
}

void PinVerifyModel::close() {
    // Refused while the sign-out escape is running, so the escape's own finish gives the answer.
    if (!m_busy) finish(false);
}

void PinVerifyModel::pageGone(int round) {
    if (round == m_round) abandon();
}

void PinVerifyModel::abandon() {
    finish(false);
}

void PinVerifyModel::logOut() {
    if (m_busy || m_finished) return;
    hc::detach(escape(), QStringLiteral("Lock escape"));
}

QCoro::Task<> PinVerifyModel::escape() {
    QPointer self(this);
    m_busy = true;
    emit busyChanged();
    const auto idle = qScopeGuard([self] {
        if (!self) return;
        self->m_busy = false;
        emit self->busyChanged();
    });
    QCoro::Task<> escaping = m_escape();
    co_await std::move(escaping);
    // The escape always ends the check with false once it completes.
    if (self) finish(false);
}

void PinVerifyModel::finish(bool right) {
    // Later calls after the first answer are ignored until start() clears the flag.
    if (m_finished) return;
    m_finished = true;
    emit finished(right);
}
