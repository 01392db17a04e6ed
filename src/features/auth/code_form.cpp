/*
 * Shared logic for entering a mailed code. setCode filters the input and confirms on its own at
 * six digits; confirm() and resend() check busy, length, canConfirm and the countdown, then detach
 * the subclass's coroutines. openFor() and close() bracket a visit, and begin(), finish(),
 * failConfirmation() and markSent() are the steps those coroutines use. The countdown's changed is
 * forwarded.
 */
#include "features/auth/code_form.h"

#include "core/async/detach.h"
#include "core/errors/error_message.h"
#include "core/i18n/language_controller.h"

CodeForm::CodeForm(LanguageController& language, std::chrono::milliseconds tick, QObject* parent)
    : QObject(parent)
    , m_language(language)
    , m_countdown(tick) {
    connect(&m_countdown, &Countdown::changed, this, &CodeForm::changed);
}

void CodeForm::setCode(const QString& text) {
    QString digits;
    for (const QChar c : text) {
        // Example: "12 3a45678" keeps "123456": the space and the letter are skipped, and 7 and 8
        // come after the sixth digit.
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9') && digits.size() < codeLength) digits.append(c);
    }
    if (digits == m_code) {
        // The field may hold what was refused; it shows the digits that were kept.
        emit changed();
        return;
    }
    m_code = digits;
    emit changed();
    // Confirming happens only when the digits changed, so entering the same six digits again sends
    // nothing.
    if (m_code.size() == codeLength) confirm();
}

void CodeForm::confirm() {
    // The busy check stops a second confirmation while one is in flight.
    if (m_code.size() != codeLength || m_busy || !canConfirm()) return;
    hc::detach(confirmCode(m_code), QStringLiteral("E-mail confirmation"));
}

void CodeForm::resend() {
    // A new code can be asked for only once the countdown reads 0.
    if (m_busy || m_countdown.secondsLeft() > 0) return;
    hc::detach(requestCode(), QStringLiteral("E-mail code request"));
}

void CodeForm::close() {
    m_visit.close();
    m_countdown.stop();
    m_busy = false;
    emit changed();
}

quint64 CodeForm::openFor(const QString& email, bool sent) {
    const quint64 visit = m_visit.open();
    m_email = email;
    m_code.clear();
    m_errorText.clear();
    m_infoText.clear();
    m_busy = false;
    // With sent false the countdown is stopped, so resend is allowed at once.
    m_sent = sent;
    if (sent)
        m_countdown.start();
    else
        m_countdown.stop();
    emit changed();
    return visit;
}

quint64 CodeForm::begin() {
    m_busy = true;
    m_errorText.clear();
    m_infoText.clear();
    emit changed();
    return m_visit.id();
}

void CodeForm::failConfirmation(std::exception_ptr failure) {
    m_errorText = messageFor(failure, m_language.strings());
    // Only a wrong code empties the field; after any other failure the same code can be tried
    // again.
    if (appErrorKindOf(failure) == AppErrorKind::codeInvalid) m_code.clear();
    finish();
}

void CodeForm::finish() {
    m_busy = false;
    emit changed();
}

void CodeForm::markSent() {
    // markSent emits nothing itself; the countdown's start emits changed, which is forwarded, so
    // QML also sees sent.
    m_sent = true;
    m_countdown.start();
}
