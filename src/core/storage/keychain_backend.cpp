#include "core/storage/keychain_backend.h"

#include "core/storage/secure_store_error.h"

#include <qt6keychain/keychain.h>

#include <qcoro/qcorosignal.h>

namespace {

// Jobs auto-delete after `finished`; awaiting the signal is the whole wait.
QCoro::Task<> runJob(QKeychain::Job* job) {
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    job->start();
    co_await qCoro(job, &QKeychain::Job::finished);
}

std::string describe(const QKeychain::Job& job) {
    return QStringLiteral("secret store error %1: %2").arg(job.error()).arg(job.errorString()).toStdString();
}

} // namespace

KeychainBackend::KeychainBackend(QString service)
    : m_service(std::move(service)) {}

QCoro::Task<std::optional<QString>> KeychainBackend::read(QString key) {
    auto job = std::make_unique<QKeychain::ReadPasswordJob>(m_service);
    job->setKey(key);
    co_await runJob(job.get());
    if (job->error() == QKeychain::EntryNotFound) co_return std::nullopt;
    if (job->error() != QKeychain::NoError) throw SecureStoreError(describe(*job));
    co_return job->textData();
}

QCoro::Task<> KeychainBackend::write(QString key, QString value) {
    auto job = std::make_unique<QKeychain::WritePasswordJob>(m_service);
    job->setKey(key);
    job->setTextData(value);
    co_await runJob(job.get());
    if (job->error() != QKeychain::NoError) throw SecureStoreError(describe(*job));
}

QCoro::Task<> KeychainBackend::remove(QString key) {
    auto job = std::make_unique<QKeychain::DeletePasswordJob>(m_service);
    job->setKey(key);
    co_await runJob(job.get());
    if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound)
        throw SecureStoreError(describe(*job));
}
