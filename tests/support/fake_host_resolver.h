#pragma once

#include "services/servers/host_resolver.h"

#include <QHash>
#include <QStringList>
#include <QTimer>

#include <qcoro/qcorosignal.h>

// Answers from a table instead of DNS. A name in `stalled` never answers.
class FakeHostResolver : public HostResolver {
public:
    QHash<QString, QList<QHostAddress>> answers;
    QStringList stalled;
    QStringList asked; // every name looked up, in order

    QCoro::Task<QList<QHostAddress>> resolve(QString host) override {
        asked << host;
        if (stalled.contains(host)) {
            QTimer never;
            co_await qCoro(&never, &QTimer::timeout);
        }
        co_return answers.value(host);
    }
};
