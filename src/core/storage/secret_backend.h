#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

// The operating system's encrypted per-user store. Failures throw SecureStoreError.
class SecretBackend {
public:
    virtual ~SecretBackend() = default;
    virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
    virtual QCoro::Task<> write(QString key, QString value) = 0;
    virtual QCoro::Task<> remove(QString key) = 0;
};
