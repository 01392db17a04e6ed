/*
 * Shows the PIN setup and PIN verify screens as full pages and turns each page's single finished()
 * answer into the result of an awaited task. Each call first abandons any earlier round of the
 * same model, so its waiting caller gets false. It then starts the model afresh, opens the page
 * through PinPages with the model as its property, and waits for finished. Both models live as
 * members and are reused across calls.
 */
#include "features/lock/pin_screens.h"

#include "core/i18n/language_controller.h"
#include "features/lock/lock_escape.h"
#include "features/lock/pin_setup_model.h"
#include "features/lock/pin_verify_model.h"

#include <QPointer>

#include <qcoro/qcorosignal.h>

PinScreens::PinScreens(PinService& pins, SessionController& session, LanguageController& language,
                       PinPages pages, QObject* parent)
    : QObject(parent)
    , m_pins(pins)
    , m_session(session)
    , m_language(language)
    , m_pages(std::move(pages))
    , m_setup(pins, [&language]() -> const AppStrings& { return language.strings(); })
    , m_verify(
          pins, [&language]() -> const AppStrings& { return language.strings(); },
          [&pins, &session] { return logOutToEscape(pins, session); }) {}

QCoro::Task<bool> PinScreens::showPinSetup(bool dismissible, QString subtitle) {
    QPointer self(this);
    // Answers an earlier call that is still waiting with false before the model is restarted for
    // this one.
    m_setup.abandon();
    m_setup.start(dismissible, std::move(subtitle));
    const QVariantMap properties{{QStringLiteral("model"), QVariant::fromValue<QObject*>(&m_setup)}};
    // An empty open function counts the same as having no window.
    const int key = m_pages.open
                        ? m_pages.open(QUrl(QStringLiteral("qrc:/Halcyrene/PinSetupScreen.qml")), properties)
                        : -1;
    if (key < 0) {
        // Marks this round finished, so a later abandon() or page signal does nothing.
        m_setup.abandon();
        co_return false;
    }
    // Resumes on the model's finished(bool) signal and takes its argument as the answer.
    const bool stored = co_await qCoro(&m_setup, &PinSetupModel::finished);
    // The page is closed by its key only if this object still exists to reach m_pages.
    if (self && m_pages.close) m_pages.close(key);
    co_return stored;
}

QCoro::Task<bool> PinScreens::showPinVerify() {
    QPointer self(this);
    m_verify.abandon();
    m_verify.start();
    const QVariantMap properties{{QStringLiteral("model"), QVariant::fromValue<QObject*>(&m_verify)}};
    const int key = m_pages.open
                        ? m_pages.open(QUrl(QStringLiteral("qrc:/Halcyrene/PinVerifyScreen.qml")), properties)
                        : -1;
    if (key < 0) {
        m_verify.abandon();
        co_return false;
    }
    const bool right = co_await qCoro(&m_verify, &PinVerifyModel::finished);
    if (self && m_pages.close) m_pages.close(key);
    co_return right;
}
