#pragma once

#include <QString>
#include <QVariant>

// Navigation as screens and their controllers see it; the router implements it.
// Lives below the features so that a controller can navigate without knowing the router.
class Navigator {
public:
    virtual ~Navigator() = default;
    // The location shown, without the pages pushed over the routes.
    virtual QString location() const = 0;
    virtual bool canPop() const = 0;
    // Removes the top page (a page pushed over the routes first).
    virtual void pop() = 0;
    // Replaces the current stack with the pages of `location`.
    virtual void go(const QString& location, const QVariant& extra = {}) = 0;
    // Adds the page of `location` on top, so that back returns.
    virtual void push(const QString& location, const QVariant& extra = {}) = 0;
};

// Goes back one screen, or to `fallback` when there is nothing to go back to
// (so the first screen never closes the window).
inline void safePop(Navigator& navigator, const QString& fallback) {
    if (navigator.canPop())
        navigator.pop();
    else
        navigator.go(fallback);
}
