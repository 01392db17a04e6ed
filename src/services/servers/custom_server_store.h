#pragma once

#include <QByteArray>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>

// Where the user's own servers live between runs. Their links carry credentials (UUIDs,
// passwords, private keys, subscription tokens), so the list is sealed (libsodium
// secretbox) before it reaches the preferences file, with a random key kept in the OS
// secret store. Without a working secret store the list is kept for this run only:
// nothing is written, never the list in the clear, and an existing sealed value stays
// for a later run that can open it.
class CustomServerStore {
public:
    // The secret store is asked with this bound, so a stuck one cannot stall the list.
    static constexpr std::chrono::milliseconds kSecretStoreLimit{8000};

    struct Loaded {
        QByteArray json; // the list as JSON; empty when there is none or it cannot be opened
        // Stored in the clear by an earlier version: save it once to seal it.
        bool plain = false;
        // Why a stored value gave no list, for the log; empty when nothing went wrong.
        QString problem;
    };

    explicit CustomServerStore(std::chrono::milliseconds secretStoreLimit = kSecretStoreLimit);
    ~CustomServerStore();
    Q_DISABLE_COPY_MOVE(CustomServerStore)

    QCoro::Task<Loaded> load();
    // Seals and writes the JSON list. False, with nothing written, when the secret store
    // cannot give or keep the key; from then on the store is kept for the run.
    QCoro::Task<bool> save(QByteArray json);

    // The secret store failed this run: the list lives in memory only.
    bool keptForRun() const;

private:
    struct State;
    std::shared_ptr<State> m_state;
};
