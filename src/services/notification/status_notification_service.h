#pragma once

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

// The one-line connection status. The desktop client keeps it for whatever
// indicator is attached (none yet); both hooks complete at once.
class StatusNotificationService : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString text READ text NOTIFY textChanged)
public:
    using QObject::QObject;

    QString text() const { return m_text; }
    QCoro::Task<> show(QString text);
    QCoro::Task<> clear();

signals:
    void textChanged();

private:
    QString m_text;
};
