#pragma once

// One client run of the cached data values against the Core stand-in: the session
// (for the query gate), the offline flag over a fake interface feed, the values and
// their flags, with short durations and a clock the test moves. Destroying a run
// and building another over the same stores is a restart.

#include "../../core/network/fake_connectivity_source.h"
#include "../../support/core_client_stack.h"
#include "../../tools/core_standin_fixture.h"
#include "core/async/wait_for.h"
#include "core/network/offline_flag.h"
#include "services/data/cached_data_flag.h"
#include "services/data/can_connect_value.h"
#include "services/data/connected_flag.h"
#include "services/data/core_query_gate.h"
#include "services/data/locations_value.h"
#include "services/data/saved_list_value.h"
#include "services/data/sharing_value.h"
#include "services/data/subscription_value.h"
#include "services/data/usage_value.h"
#include "services/data/user_profile_value.h"
#include "services/session/forced_logout_reason.h"
#include "services/session/session_controller.h"
#include "services/vpn/personal_locations.h"

#include <QDateTime>

#include <chrono>
#include <memory>

struct DataRun {
    struct Settings {
        DataDurations durations{std::chrono::milliseconds(3000), std::chrono::milliseconds(30000),
                                std::chrono::milliseconds(60000)};
        std::chrono::milliseconds personalFetch{3000};
        std::chrono::milliseconds keyring{300};
    };

    ForcedLogoutReason reason;
    CoreClientStack core;
    SessionController session;
    FakeConnectivitySource connectivity;
    OfflineFlag offline{connectivity, std::chrono::milliseconds(10)};
    CoreQueryGate gate{offline, session};
    CachedDataFlag cachedData;
    ConnectedFlag connected;
    QDateTime now = QDateTime::currentDateTimeUtc();
    DataContext context;
    PersonalLocations personal;
    SubscriptionValue subscription{context};
    DevicesValue devices{context, PrefKeys::cacheDevices, &CoreGateway::devices};
    PlansValue plans{context, PrefKeys::cachePlans, &CoreGateway::plans};
    UsageValue usage{context, connected};
    UserProfileValue profile{context};
    SharingValue sharing{context, connected};
    LocationsValue locations{context, subscription, personal};

    DataRun(const standin_test::CoreStandin& standin, const Settings& settings)
        : core({standin.primary, standin.mirror}, standin.trustedConfiguration().caCertificates())
        , session(*core.gateway, core.tokens, reason,
                  SessionDurations{.bootstrap = std::chrono::milliseconds(2000),
                                   .network = std::chrono::milliseconds(3000),
                                   .tokenPersist = std::chrono::milliseconds(500),
                                   .prefetch = std::chrono::milliseconds(2000)})
        , context{*core.gateway, gate, cachedData, settings.durations, [this] { return now; }}
        , personal(settings.personalFetch, settings.keyring) {
        core.bindings.refreshTokens = [this] { return session.refreshTokens(); };
        connectivity.answerQuery({ConnectionKind::ethernet});
    }

    // Built on first use: building it observes the subscription value.
    CanConnectValue& canConnect() {
        if (!m_canConnect) m_canConnect = std::make_unique<CanConnectValue>(subscription);
        return *m_canConnect;
    }

    // Reports the computer's network gone (or back); the flag commits after its debounce.
    void setOffline(bool gone) {
        emit connectivity.kindsChanged(gone ? QList<ConnectionKind>{}
                                            : QList<ConnectionKind>{ConnectionKind::wifi});
    }

private:
    std::unique_ptr<CanConnectValue> m_canConnect;
};
