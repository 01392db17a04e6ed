/*
 * Base state for the sign-in style forms. Setters emit changed only on a real change; open() and
 * close() bracket a visit, and begin() and finish() bracket a request. A subclass calls begin(),
 * awaits, compares the visit id and only then calls finish().
 */
#include "features/auth/auth_form.h"

#include "core/errors/error_message.h"
#include "core/i18n/language_controller.h"

AuthForm::AuthForm(LanguageController& language, QObject* parent)
    : QObject(parent)
    , m_language(language) {}

void AuthForm::setEmail(const QString& email) {
    // Returning on an equal value keeps QML bindings from re-evaluating for no change.
    if (email == m_email) return;
    m_email = email;
    emit changed();
}

void AuthForm::setPassword(const QString& password) {
    if (password == m_password) return;
    m_password = password;
    emit changed();
}

void AuthForm::open() {
    m_visit.open();
    m_email.clear();
    m_password.clear();
    // busy is cleared even while an older request is in flight; its late answer fails the visit
    // check and is dropped.
    m_busy = false;
    m_errorText.reset();
    emit changed();
}

void AuthForm::close() {
    m_visit.close();
    // The e-mail survives closing; only the password is forgotten.
    m_password.clear();
    m_busy = false;
    emit changed();
}

quint64 AuthForm::begin() {
    m_busy = true;
    m_errorText.reset();
    emit changed();
    return m_visit.id();
}

void AuthForm::finish(std::exception_ptr failure) {
    m_busy = false;
    // With no failure the error stays cleared from begin(), so a success leaves no error line.
    if (failure) m_errorText = messageFor(failure, m_language.strings());
    emit changed();
}

void AuthForm::setError(const QString& text) {
    m_errorText = text;
    emit changed();
}
