#pragma once

#include "core/async/next_timeout.h"
#include "core/storage/secret_backend.h"
#include "core/storage/secure_store_error.h"

#include <QMap>
#include <QStringList>
#include <QTimer>

#include <qcoro/qcorotask.h>

// An in-memory secret store that can be told to stall or fail.
class FakeSecretBackend : public SecretBackend {
public:
    struct Shared {
        QMap<QString, QString> values;
        QStringList calls; // "read:key", "write:key", "remove:key", in order
        bool stall = false;
        bool fail = false;
        // Changes (writes and removes) so far; from the `freezeAt`-th on (1 = the first),
        // each change hangs for good before it is made, as if the program had stopped there.
        int changes = 0;
        int freezeAt = 0;
        QTimer frozen;   // never started
        QTimer releaser; // fires once per release(), resuming every stalled call
        Shared() { releaser.setSingleShot(true); }
        void release() { releaser.start(0); }
    };

    explicit FakeSecretBackend(Shared* shared)
        : m(shared) {}

    QCoro::Task<std::optional<QString>> read(QString key) override {
        m->calls << QStringLiteral("read:") + key;
        co_await gate();
        if (!m->values.contains(key)) co_return std::nullopt;
        co_return m->values.value(key);
    }
    QCoro::Task<> write(QString key, QString value) override {
        m->calls << QStringLiteral("write:") + key;
        co_await change();
        co_await gate();
        m->values.insert(key, value);
    }
    QCoro::Task<> remove(QString key) override {
        m->calls << QStringLiteral("remove:") + key;
        co_await change();
        co_await gate();
        m->values.remove(key);
    }

private:
    QCoro::Task<> change() {
        ++m->changes;
        if (m->freezeAt > 0 && m->changes >= m->freezeAt) co_await hc::NextTimeout(m->frozen);
    }
    QCoro::Task<> gate() {
        if (m->stall) co_await hc::NextTimeout(m->releaser);
        if (m->fail) throw SecureStoreError("store locked");
    }
    Shared* m;
};
