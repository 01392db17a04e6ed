#pragma once

#include <qcoro/qcorotask.h>

class PinService;
class SessionController;

// "Trouble unlocking? Log out": the PIN goes, then the session. Signing out is what opens
// the lock, so a PIN that cannot be removed (logged) does not hold it shut.
QCoro::Task<> logOutToEscape(PinService& pins, SessionController& session);
