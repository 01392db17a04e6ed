#pragma once

#include "core/async/async_value_qml.h"
#include "services/data/saved_list_value.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <memory>

class CachedDataFlag;
class CanConnectValue;
class LanguageController;
class LocationsValue;
class QJSEngine;
class QQmlEngine;
class SharingValue;
class SubscriptionValue;
class UsageValue;
class UserProfileValue;

// The cached data values as screens bind to them: each a loading / value / error
// triple (AsyncValueQml, with refresh()), plus whether connecting is allowed and
// whether saved data is being shown. Errors are worded in the current language.
// The values themselves are built once per run by the service graph; reading a
// triple's property is its first observation.
class AccountData : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_DISABLE_COPY_MOVE(AccountData)
    Q_PROPERTY(AsyncValueQml* subscription READ subscription CONSTANT)
    Q_PROPERTY(AsyncValueQml* devices READ devices CONSTANT)
    Q_PROPERTY(AsyncValueQml* locations READ locations CONSTANT)
    Q_PROPERTY(AsyncValueQml* plans READ plans CONSTANT)
    Q_PROPERTY(AsyncValueQml* usage READ usage CONSTANT)
    Q_PROPERTY(AsyncValueQml* profile READ profile CONSTANT)
    Q_PROPERTY(AsyncValueQml* sharing READ sharing CONSTANT)
    Q_PROPERTY(bool canConnect READ canConnect NOTIFY canConnectChanged)
    Q_PROPERTY(bool usingCachedData READ usingCachedData NOTIFY usingCachedDataChanged)
public:
    struct Values {
        SubscriptionValue& subscription;
        DevicesValue& devices;
        LocationsValue& locations;
        PlansValue& plans;
        UsageValue& usage;
        UserProfileValue& profile;
        SharingValue& sharing;
        CanConnectValue& canConnect;
        CachedDataFlag& cachedData;
    };

    AccountData(const Values& values, const LanguageController& language, QObject* parent = nullptr);
    ~AccountData() override;

    AsyncValueQml* subscription() const { return m_subscription.get(); }
    AsyncValueQml* devices() const { return m_devices.get(); }
    AsyncValueQml* locations() const { return m_locations.get(); }
    AsyncValueQml* plans() const { return m_plans.get(); }
    AsyncValueQml* usage() const { return m_usage.get(); }
    AsyncValueQml* profile() const { return m_profile.get(); }
    AsyncValueQml* sharing() const { return m_sharing.get(); }
    bool canConnect() const;
    bool usingCachedData() const;

    // The graph's instance, attached to the engine by the app.
    static AccountData* create(QQmlEngine* engine, QJSEngine*);

signals:
    void canConnectChanged();
    void usingCachedDataChanged();

private:
    const CanConnectValue& m_canConnect;
    const CachedDataFlag& m_cachedData;
    std::unique_ptr<AsyncValueQml> m_subscription;
    std::unique_ptr<AsyncValueQml> m_devices;
    std::unique_ptr<AsyncValueQml> m_locations;
    std::unique_ptr<AsyncValueQml> m_plans;
    std::unique_ptr<AsyncValueQml> m_usage;
    std::unique_ptr<AsyncValueQml> m_profile;
    std::unique_ptr<AsyncValueQml> m_sharing;
};
