/*
 * Holds the client's fixed route table and the lookups over it: a route by exact path, the root of
 * each shell branch, and the fallback page for unknown locations. Locations are cut at their query
 * or fragment before matching. A page's QML source, objectName and initial properties are all
 * derived from its Route entry, and placeholder routes also receive their title key and back
 * fallback so the one generic screen can draw any of them.
 */
#include "app/route_table.h"

#include <algorithm>
#include <array>

namespace {

constexpr QStringView kPlaceholder = u"PlaceholderScreen";
constexpr PageTransition kFade = PageTransition::fadeThrough;
constexpr PageTransition kInstant = PageTransition::none;

// Top-level routes first, then the shell's branches (each root followed by its children),
// then the page above the shell.
constexpr std::array kRoutes{
    Route{u"/splash", u"SplashScreen", u"SplashScreen", {}, PageTransition::platformDefault},
    Route{u"/welcome", u"WelcomeScreen", u"WelcomeScreen", u"welcomeQuestion", kFade},
    Route{u"/login", u"LoginScreen", u"LoginScreen", u"signIn", kFade},
    Route{u"/register", u"RegisterScreen", u"RegisterScreen", u"createAccount", kFade, -1, u"/login"},
    Route{u"/verify-email", u"VerifyEmailScreen", u"VerifyEmailScreen", u"confirmEmailTitle", kFade},
    Route{u"/forgot", u"ForgotPasswordScreen", u"ForgotPasswordScreen", u"forgotPasswordLink", kFade, -1,
          u"/login"},
    Route{u"/update-required", u"UpdateRequiredScreen", kPlaceholder, u"updateRequiredTitle", kFade},
    Route{u"/maintenance", u"MaintenanceScreen", kPlaceholder, u"maintenanceTitle", kFade},
    Route{u"/home", u"HomeScreen", u"HomeScreen", u"navHome", kInstant, 0},
    Route{u"/locations", u"LocationsScreen", kPlaceholder, u"navLocations", kInstant, 1},
    Route{u"/settings", u"SettingsScreen", u"SettingsScreen", u"settingsTitle", kInstant, 2},
    Route{u"/settings/account", u"AccountScreen", u"AccountScreen", u"accountTitle", kFade, 2, u"/settings"},
    Route{u"/settings/security", u"SecurityScreen", u"SecurityScreen", u"securityTitle", kFade, 2,
          u"/settings"},
    Route{u"/settings/connection", u"ConnectionSettingsScreen", kPlaceholder, u"connectionTitle", kFade, 2,
          u"/settings"},
    Route{u"/settings/devices", u"DevicesScreen", u"DevicesScreen", u"devicesTitle", kFade, 2, u"/settings"},
    Route{u"/settings/notifications", u"NotificationsScreen", kPlaceholder, u"notificationsTitle", kFade, 2,
          u"/settings"},
    Route{u"/settings/personalization", u"PersonalizationScreen", kPlaceholder, u"personalizationTitle",
          kFade, 2, u"/settings"},
    Route{u"/settings/support", u"SupportScreen", kPlaceholder, u"supportTitle", kFade, 2, u"/settings"},
    Route{u"/settings/about", u"AboutScreen", kPlaceholder, u"aboutTitle", kFade, 2, u"/settings"},
    Route{u"/settings/updates", u"UpdatesScreen", kPlaceholder, u"updatesTitle", kFade, 2, u"/settings"},
    Route{u"/speed-test", u"SpeedTestScreen", u"SpeedTestScreen", u"speedTestTitle", kInstant, 3},
    Route{u"/subscription", u"SubscriptionScreen", kPlaceholder, u"subscriptionTitle", kFade, -1, u"/home"},
};

// Indexed by branch number; each path must also be in kRoutes, because branchRoot dereferences
// what find returns.
constexpr std::array<QStringView, RouteTable::branchCount> kBranchRoots{u"/home", u"/locations", u"/settings",
                                                                        u"/speed-test"};

// Not in the table: nothing navigates to it on purpose. Its back arrow leaves for /home,
// where the redirect sends a signed-out user on to sign-in.
constexpr Route kNotFound{{}, u"NotFoundScreen", kPlaceholder, u"pageNotFound", kFade, -1, u"/home"};

} // namespace

bool Route::isBranchRoot() const {
    // A branch's children carry the same branch number as its root, so the path comparison tells
    // them apart; e.g. /settings/account has branch 2 but is not /settings.
    return branch >= 0 && path == kBranchRoots[static_cast<std::size_t>(branch)];
}

std::span<const Route> RouteTable::routes() {
    return kRoutes;
}

const Route* RouteTable::find(QStringView path) {
    const auto found =
        std::find_if(kRoutes.begin(), kRoutes.end(), [path](const Route& r) { return r.path == path; });
    // A pointer into the static array, valid for the whole run; with a path listed twice the first
    // entry would win.
    return found == kRoutes.end() ? nullptr : &*found;
}

const Route& RouteTable::branchRoot(int branch) {
    // at() throws for a branch outside 0 to 3 instead of reading past the array.
    return *find(kBranchRoots.at(static_cast<std::size_t>(branch)));
}

const Route& RouteTable::notFound() {
    return kNotFound;
}

QString RouteTable::matchedLocation(const QString& location) {
    qsizetype cut = location.size();
    // The earlier of the two separators wins: "/home#a?b" is cut at '#', giving "/home"; with
    // neither, the whole location is kept.
    for (const QChar stop : {QLatin1Char('?'), QLatin1Char('#')}) {
        const qsizetype at = location.indexOf(stop);
        if (at >= 0) cut = std::min(cut, at);
    }
    return location.left(cut);
}

QVariantMap RouteTable::pageProperties(const Route& route, const QVariant& extra) {
    QVariantMap properties{{QStringLiteral("objectName"), objectNameOf(route)}};
    // QStringView compares text, not addresses, so every route whose file is the placeholder name
    // matches here.
    if (route.qmlFile == kPlaceholder) {
        properties.insert(QStringLiteral("titleKey"), route.titleKey.toString());
        properties.insert(QStringLiteral("backFallback"), route.backFallback.toString());
    }
    if (route.path == u"/verify-email") {
        // Extra data that is not a map gives both defaults; only an explicit false means
        // the code was not sent.
        const QVariantMap arguments =
            extra.typeId() == QMetaType::QVariantMap ? extra.toMap() : QVariantMap();
        const QVariant email = arguments.value(QStringLiteral("email"));
        const QVariant sent = arguments.value(QStringLiteral("sent"));
        properties.insert(QStringLiteral("email"),
                          email.typeId() == QMetaType::QString ? email.toString() : QString());
        // sent is true unless it is a bool holding false; a missing key, a string or true all give
        // true.
        properties.insert(QStringLiteral("sent"), !(sent.typeId() == QMetaType::Bool && !sent.toBool()));
    }
    return properties;
}

QString RouteTable::pageSource(const Route& route) {
    // E.g. the /welcome route loads qrc:/Halcyrene/WelcomeScreen.qml.
    return QStringLiteral("qrc:/Halcyrene/%1.qml").arg(route.qmlFile);
}

QString RouteTable::objectNameOf(const Route& route) {
    QString name = route.screen.toString();
    // E.g. SplashScreen becomes splashScreen; an empty name stays empty.
    if (!name.isEmpty()) name[0] = name[0].toLower();
    return name;
}
