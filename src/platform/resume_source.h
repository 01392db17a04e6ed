#pragma once

#include <QObject>

#include <memory>

// Tells when the machine woke up from sleep, which breaks tunnels silently: the
// server forgot the session, the network behind it changed.
class ResumeSource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // The source of the platform the client runs on.
    static std::unique_ptr<ResumeSource> create();

signals:
    // The machine resumed; `gapMs` is how long it was gone, as far as it is known.
    void resumed(qint64 gapMs);
};
