#pragma once

#include "platform/connectivity_source.h"

#include <QFuture>
#include <QPromise>

#include <qcoro/qcorofuture.h>

#include <exception>
#include <stdexcept>

// A source whose one-shot query stays open until the test answers or fails it,
// and whose change stream the test feeds by emitting kindsChanged.
class FakeConnectivitySource : public ConnectivitySource {
public:
    FakeConnectivitySource() { m_query.start(); }
    ~FakeConnectivitySource() override {
        if (!m_settled) failQuery();
    }

    QCoro::Task<QList<ConnectionKind>> currentKinds() override {
        ++queries;
        // Only the future is touched after the wait: the source may be gone by then.
        QFuture<QList<ConnectionKind>> future = m_query.future();
        co_return co_await future;
    }

    QList<NetworkInterfaceInfo> interfaces() override { return listed; }

    void answerQuery(const QList<ConnectionKind>& kinds) {
        m_settled = true;
        m_query.addResult(kinds);
        m_query.finish();
    }

    void failQuery() {
        m_settled = true;
        m_query.setException(std::make_exception_ptr(std::runtime_error("query failed")));
        m_query.finish();
    }

    int queries = 0;
    // What interfaces() lists.
    QList<NetworkInterfaceInfo> listed;

private:
    QPromise<QList<ConnectionKind>> m_query;
    bool m_settled = false;
};
