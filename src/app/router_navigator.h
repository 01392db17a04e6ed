#pragma once

#include "app/router.h"
#include "core/navigation/navigator.h"

// The router as the service graph hands it to controllers: they ask for a Navigator (the
// features sit below the app), and the graph owns the router under its own type.
class RouterNavigator final : public Navigator {
public:
    explicit RouterNavigator(Router& router)
        : m_router(router) {}

    QString location() const override { return m_router.location(); }
    bool canPop() const override { return m_router.canPop(); }
    void pop() override { m_router.pop(); }
    void go(const QString& location, const QVariant& extra = {}) override { m_router.go(location, extra); }
    void push(const QString& location, const QVariant& extra = {}) override {
        m_router.push(location, extra);
    }

private:
    Router& m_router;
};
