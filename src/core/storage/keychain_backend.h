#pragma once

#include "core/storage/secret_backend.h"

// The desktop's secret store through qtkeychain (Secret Service on Linux,
// the credential store on Windows). The insecure plaintext fallback stays off.
class KeychainBackend : public SecretBackend {
public:
    explicit KeychainBackend(QString service = QStringLiteral("Halcyrene"));

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<> write(QString key, QString value) override;
    QCoro::Task<> remove(QString key) override;

private:
    QString m_service;
};
