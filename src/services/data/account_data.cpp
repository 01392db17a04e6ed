#include "services/data/account_data.h"

#include "core/errors/error_message.h"
#include "core/i18n/language_controller.h"
#include "core/qml/engine_instance.h"
#include "services/data/cached_data_flag.h"
#include "services/data/can_connect_value.h"
#include "services/data/data_variants.h"
#include "services/data/locations_value.h"
#include "services/data/sharing_value.h"
#include "services/data/subscription_value.h"
#include "services/data/usage_value.h"
#include "services/data/user_profile_value.h"

AccountData::AccountData(const Values& values, const LanguageController& language, QObject* parent)
    : QObject(parent)
    , m_canConnect(values.canConnect)
    , m_cachedData(values.cachedData) {
    const AsyncValueQml::Wording wording = [&language](const std::exception_ptr& error) {
        return messageFor(error, language.strings());
    };
    m_subscription = AsyncValueQml::of(values.subscription, &DataVariants::of, wording);
    m_devices = AsyncValueQml::of(values.devices, &DataVariants::of, wording);
    m_locations = AsyncValueQml::of(values.locations, &DataVariants::of, wording);
    m_plans = AsyncValueQml::of(values.plans, &DataVariants::of, wording);
    m_usage = AsyncValueQml::of(values.usage, &DataVariants::of, wording);
    m_profile = AsyncValueQml::of(values.profile, &DataVariants::of, wording);
    m_sharing = AsyncValueQml::of(values.sharing, &DataVariants::of, wording);
    for (AsyncValueQml* triple : {m_subscription.get(), m_devices.get(), m_locations.get(), m_plans.get(),
                                  m_usage.get(), m_profile.get(), m_sharing.get()}) {
        connect(&language, &LanguageController::languageChanged, triple, &AsyncValueQml::reword);
    }
    connect(&values.canConnect, &ObservableFlag::changed, this, &AccountData::canConnectChanged);
    connect(&values.cachedData, &ObservableFlag::changed, this, &AccountData::usingCachedDataChanged);
}

AccountData::~AccountData() = default;

bool AccountData::canConnect() const {
    return m_canConnect.value();
}

bool AccountData::usingCachedData() const {
    return m_cachedData.value();
}

AccountData* AccountData::create(QQmlEngine* engine, QJSEngine*) {
    return EngineInstance::find<AccountData>(engine);
}
