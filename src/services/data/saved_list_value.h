#pragma once

#include "core/models/device_item.h"
#include "core/models/plan.h"
#include "core/storage/storage_keys.h"
#include "services/core_api/core_gateway.h"
#include "services/data/core_data_value.h"
#include "services/data/data_cache.h"

#include <QList>

// A list from the Core API, network first: the fresh list is saved under `key`; when
// the fetch fails, the saved list if it is not empty (raising the cached-data flag),
// otherwise the failure. Not signed in: the empty list.
template <typename Item> class SavedListValue : public CoreDataValue<QList<Item>> {
public:
    using Run = typename CoreDataValue<QList<Item>>::Run;
    using Fetch = QCoro::Task<QList<Item>> (CoreGateway::*)();

    SavedListValue(DataContext& context, const PrefKey<QString>& key, Fetch fetch, QObject* parent = nullptr)
        : CoreDataValue<QList<Item>>(context, parent)
        , m_key(key)
        , m_fetch(fetch) {}

private:
    QCoro::Task<QList<Item>> compute(Run run) override {
        if (!this->canQueryCore()) co_return {};
        const std::function<QCoro::Task<QList<Item>>()> start =
            [&gateway = this->m_context.gateway, fetch = m_fetch] { return (gateway.*fetch)(); };
        const std::function<QCoro::Task<>(QList<Item>)> save = [key = m_key](const QList<Item>& fresh) {
            return DataCache::writeList(key, fresh);
        };
        const std::function<std::optional<QList<Item>>()> saved =
            [key = m_key]() -> std::optional<QList<Item>> {
            QList<Item> list = DataCache::readList(key, &Item::fromJson);
            if (list.isEmpty()) return std::nullopt;
            return list;
        };
        co_return co_await this->networkFirst(std::move(run), start, save, saved);
    }

    const PrefKey<QString> m_key;
    const Fetch m_fetch;
};

// The account's devices (removed ones hidden, this one marked) and the plans.
using DevicesValue = SavedListValue<DeviceItem>;
using PlansValue = SavedListValue<Plan>;
