#pragma once

#include <QString>

// Named product events, written to the diagnostic log only; nothing leaves the machine.
class Analytics {
public:
    // Unknown names are ignored.
    static void event(const QString& name);
};
