#pragma once

#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

class CoreGateway;
class LanguageController;
class QJSEngine;
class QQmlEngine;
template <typename Item> class SavedListValue;
struct DeviceItem;
using DevicesValue = SavedListValue<DeviceItem>;

// Removing the account's other devices. The list itself is the devices value; this
// keeps which removals are under way, so each shows its own spinner and a second tap on
// the same device sends nothing.
class DevicesController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_DISABLE_COPY_MOVE(DevicesController)
    Q_PROPERTY(QStringList removing READ removing NOTIFY changed)
    // The list as the devices value has it: loading, the devices, or why it failed.
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(bool loaded READ loaded NOTIFY changed)
    Q_PROPERTY(QVariantList devices READ devices NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
public:
    DevicesController(CoreGateway& gateway, DevicesValue& devices, LanguageController& language,
                      QObject* parent = nullptr);

    QStringList removing() const { return m_removing.values(); }
    bool loading() const;
    bool loaded() const;
    QVariantList devices() const;
    QString errorText() const;

    // The screen is shown: the list is fetched if it never was.
    Q_INVOKABLE void open();
    Q_INVOKABLE bool isRemoving(const QString& deviceId) const { return m_removing.contains(deviceId); }
    // After the user confirmed; the list is fetched again once Core has removed it.
    Q_INVOKABLE void remove(const QString& deviceId);
    QCoro::Task<> revoke(QString deviceId);

    static DevicesController* create(QQmlEngine* engine, QJSEngine*);

signals:
    void changed();
    // A transient message (why a removal failed).
    void notice(const QString& text);

private:
    CoreGateway& m_gateway;
    DevicesValue& m_devices;
    LanguageController& m_language;
    QSet<QString> m_removing;
};
