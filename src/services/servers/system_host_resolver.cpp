/*
 * Wraps QHostInfo's callback lookup as a coroutine that gives no addresses on any lookup error.
 */
#include "services/servers/system_host_resolver.h"

#include <QHostInfo>
#include <QObject>

#include <qcoro/qcorosignal.h>

#include <memory>

namespace {

// Holds the answer, so one that arrives before the wait starts is not lost.
class LookupAnswer : public QObject {
    Q_OBJECT
public:
    std::optional<QHostInfo> info;
    void take(const QHostInfo& answer) {
        info = answer;
        emit arrived();
    }
signals:
    void arrived();
};

} // namespace

QCoro::Task<QList<QHostAddress>> SystemHostResolver::resolve(QString host) {
    auto answer = std::make_unique<LookupAnswer>();
    QHostInfo::lookupHost(host, answer.get(), &LookupAnswer::take);
    // The answer may already have arrived by this line, so the coroutine waits only while info is
    // empty; otherwise it would wait for a signal already emitted.
    if (!answer->info) co_await qCoro(answer.get(), &LookupAnswer::arrived);
    if (answer->info->error() != QHostInfo::NoError) co_return {};
    co_return answer->info->addresses();
}

#include "system_host_resolver.moc"
