#pragma once

#include "core/async/async_value.h"
#include "core/async/single_flight.h"
#include "core/async/with_timeout.h"
#include "services/data/cached_data_flag.h"
#include "services/data/core_query_gate.h"
#include "services/data/data_context.h"

#include <QTimer>

#include <functional>
#include <optional>

// A value fetched from the Core API with the last good answer saved for offline use.
// It recomputes whenever the query gate changes (sign-in, sign-out, offline and
// back). Fetches in flight are shared: a recomputation joins the running request
// instead of sending another; only refresh() (a user asking for fresh data) and a
// change of the query gate start a new one. Only the current computation writes
// the saved answer or marks the cached-data flag, so an overtaken fetch never puts
// older data back.
template <typename T> class CoreDataValue : public AsyncValue<T> {
public:
    using Run = typename AsyncValue<T>::Run;

    void refresh() override {
        m_flight.forget();
        AsyncValue<T>::refresh();
    }

protected:
    explicit CoreDataValue(DataContext& context, QObject* parent = nullptr)
        : AsyncValue<T>({}, parent)
        , m_context(context) {
        this->setCompute([this](Run run) { return compute(std::move(run)); });
        // A fetch begun under another account (or before going offline and back) is
        // not joined: its answer belongs to the earlier state.
        QObject::connect(&context.gate, &CoreQueryGate::changed, this, [this] {
            m_flight.forget();
            this->invalidate();
        });
    }

    virtual QCoro::Task<T> compute(Run run) = 0;

    bool canQueryCore() const { return m_context.gate.canQueryCore(); }

    // The Core fetch, shared with any computation already waiting for it, bounded
    // by the fetch time-out (the request itself runs on when that passes).
    QCoro::Task<T> fetch(std::function<QCoro::Task<T>()> start) {
        return hc::within(m_flight.run(std::move(start)), m_context.durations.fetch);
    }

    // Raises (served from the saved answer) or clears the cached-data flag. Callers
    // check that their computation is still current first.
    void markCacheState(bool fromCache) { m_context.cachedData.set(fromCache); }

    // Network first, the saved answer on failure. `save` runs only while the
    // computation is current; `saved` gives the saved answer when there is a usable one.
    QCoro::Task<T> networkFirst(Run run, std::function<QCoro::Task<T>()> start,
                                std::function<QCoro::Task<>(T)> save,
                                std::function<std::optional<T>()> saved) {
        std::optional<T> fresh;
        std::exception_ptr failure;
        try {
            fresh = co_await fetch(std::move(start));
        } catch (...) {
            failure = std::current_exception();
        }
        if (!run.current()) {
            if (failure) std::rethrow_exception(failure);
            co_return std::move(*fresh);
        }
        if (!failure) {
            co_await save(*fresh);
            if (run.current()) markCacheState(false);
            co_return std::move(*fresh);
        }
        std::optional<T> fallback = saved();
        if (!fallback) std::rethrow_exception(failure);
        markCacheState(true);
        co_return std::move(*fallback);
    }

    // While connected, recomputes this value after the connected-refresh interval;
    // connecting and disconnecting recompute it too. Call arm() at the start of
    // every computation (it also cancels the previous computation's timer).
    class ConnectedRefresh {
    public:
        ConnectedRefresh(CoreDataValue& value, ObservableFlag& connected)
            : m_connected(connected) {
            m_timer.setSingleShot(true);
            m_timer.setInterval(value.m_context.durations.connectedRefresh);
            QObject::connect(&m_timer, &QTimer::timeout, &value, [&value] { value.invalidate(); });
            QObject::connect(&connected, &ObservableFlag::changed, &value, [&value] { value.invalidate(); });
        }
        void cancel() { m_timer.stop(); }
        void arm() {
            if (m_connected.value()) m_timer.start();
        }

    private:
        ObservableFlag& m_connected;
        QTimer m_timer;
    };

    DataContext& m_context;

private:
    hc::SingleFlight<T> m_flight;
};
