#pragma once

#include <QHostAddress>
#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

// Turns a host name into addresses. Injected into the subscription fetcher, so tests
// decide what a name resolves to (a rebinding name, a private answer) without DNS.
class HostResolver {
public:
    virtual ~HostResolver() = default;
    // Every address of the name, in the order to try them; empty when the name has none.
    // Never throws for a name that does not resolve.
    virtual QCoro::Task<QList<QHostAddress>> resolve(QString host) = 0;
};
