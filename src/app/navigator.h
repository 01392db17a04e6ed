#pragma once

#include <QString>

// The navigation stack as back navigation sees it; the router implements it.
class Navigator {
public:
    virtual ~Navigator() = default;
    virtual bool canPop() const = 0;
    virtual void pop() = 0;
    // Navigates to `location`, replacing the current one.
    virtual void replace(const QString& location) = 0;
};

// Goes back one screen, or to `fallback` when there is nothing to go back to
// (so the first screen never closes the window).
inline void safePop(Navigator& navigator, const QString& fallback) {
    if (navigator.canPop())
        navigator.pop();
    else
        navigator.replace(fallback);
}
