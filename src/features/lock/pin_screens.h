#pragma once

#include "features/lock/pin_setup_model.h"
#include "features/lock/pin_verify_model.h"

#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <qcoro/qcorotask.h>

#include <functional>

class LanguageController;
class PinService;
class SessionController;

// Opens a page over everything and closes it again (the router's pages over the routes):
// open gives the page's key, or -1 when there is no window to show it in.
struct PinPages {
    std::function<int(const QUrl& source, const QVariantMap& properties)> open;
    std::function<void(int key)> close;
};

// The PIN screens as full pages over the window, each awaited for its answer. Callable
// from C++ alone (the security screen, the sign-in flow's biometric offer): no QML caller
// is needed, only a window to show the page in.
class PinScreens : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PinScreens)
public:
    PinScreens(PinService& pins, SessionController& session, LanguageController& language, PinPages pages,
               QObject* parent = nullptr);

    // A new PIN typed twice; true when it was stored. Not dismissible: no close button,
    // and back is refused. False at once without a window; false when the page is closed
    // under it (a change of the session).
    QCoro::Task<bool> showPinSetup(bool dismissible = true, QString subtitle = {});
    // The current PIN; true when it was right. Closing the page, or signing out through
    // its escape, answers false.
    QCoro::Task<bool> showPinVerify();

    // One page of each kind at a time: asking again answers the earlier call with false.
    PinSetupModel& setupModel() { return m_setup; }
    PinVerifyModel& verifyModel() { return m_verify; }

private:
    PinService& m_pins;
    SessionController& m_session;
    LanguageController& m_language;
    PinPages m_pages;
    // Kept for the run: a page's bindings may outlive its answer while it fades out.
    PinSetupModel m_setup;
    PinVerifyModel m_verify;
};
