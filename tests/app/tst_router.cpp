// ctest-label: unit
#include "app/route_table.h"
#include "app/router.h"
#include "core/async/wait_for.h"
#include "core/i18n/app_strings.h"
#include "core/storage/preferences_file.h"
#include "core/storage/prefs_store.h"

#include <QTemporaryDir>
#include <QTest>

// Registers SessionPhase as a meta-type so it can be used as a QTest data column type and read
// back with QFETCH.
Q_DECLARE_METATYPE(SessionPhase)

namespace {
// A router over a session phase the test sets; changes reach it as the session's would.
struct RouterFixture {
    // Declared before router, so it is set before the Router is constructed with the lambda that
    // reads it; a fresh fixture in the booting phase already shows /splash.
    SessionPhase phase;
    Router router;

    explicit RouterFixture(SessionPhase initial)
        : phase(initial)
        , router([this] { return phase; }) {}

    // The phase is stored first and sessionChanged runs second, so the redirect it triggers reads
    // the new phase and not the old one.
    void setPhase(SessionPhase next) {
        phase = next;
        router.sessionChanged();
    }
    // The last entry of rootPages is the top of the root stack, so at least one root page must
    // exist. Each entry is a map, and its "properties" map holds what the page was opened with,
    // such as objectName, titleKey, email and sent.
    QVariantMap topPage() const { return router.rootPages().constLast().toMap(); }
    QVariantMap topProperties() const { return topPage().value("properties").toMap(); }
};

// Waits for the stored write to finish, so a router built right after reads the new choice. The
// value stays in the file across test functions, which is why each test that depends on it sets it
// again.
void setOnboarded(bool made) {
    hc::waitFor(PrefsStore::set(PrefKeys::onboardingChoiceMade, made));
}
} // namespace

// The route table, the redirect and the page stacks, without QML.
class TestRouter : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    // Opened in the temporary directory and bound to PrefsStore, so every setOnboarded call writes
    // here.
    std::unique_ptr<PreferencesFile> prefs;

private slots:
    void initTestCase() {
        prefs = PreferencesFile::open(dir.filePath("preferences.json"));
        PrefsStore::bind(prefs.get());
    }
    // Unbinds while prefs still exists, before the member is destroyed with the test object, so
    // PrefsStore is not left holding a pointer to a freed file.
    void cleanupTestCase() { PrefsStore::bind(nullptr); }

    // Session phase × location × onboarding choice → the location shown after a go.
    void redirect_data() {
        QTest::addColumn<SessionPhase>("phase");
        QTest::addColumn<bool>("onboarded");
        QTest::addColumn<QString>("location");
        QTest::addColumn<QString>("shown");
        using P = SessionPhase;
        // Converts the C strings to QString because a QTest data row must match each column's
        // declared type exactly.
        const auto row = [](const char* name, P phase, bool onboarded, const char* location,
                            const char* shown) {
            QTest::newRow(name) << phase << onboarded << QString(location) << QString(shown);
        };
        // Booting sends every location to /splash, whether it is known or not.
        row("booting: the platform's start", P::booting, false, "/", "/splash");
        row("booting: home", P::booting, true, "/home", "/splash");
        row("booting: sign-in", P::booting, true, "/login", "/splash");
        row("booting: splash stays", P::booting, false, "/splash", "/splash");
        row("booting: no such page", P::booting, false, "/nowhere", "/splash");
        // A gate phase shows its own page for every location. Update-required takes precedence
        // even over /maintenance.
        row("maintenance: home", P::maintenance, true, "/home", "/maintenance");
        row("maintenance: sign-in", P::maintenance, true, "/login", "/maintenance");
        row("maintenance stays", P::maintenance, false, "/maintenance", "/maintenance");
        row("update required: settings page", P::updateRequired, true, "/settings/about", "/update-required");
        row("update required: maintenance", P::updateRequired, true, "/maintenance", "/update-required");
        row("update required stays", P::updateRequired, true, "/update-required", "/update-required");
        // Unauthenticated without the welcome choice: every location, the sign-in pages included,
        // shows /welcome. Once the choice is made, only the four sign-in pages stay; everything
        // else goes to /login.
        row("first run: sign-in waits for the welcome choice", P::unauthenticated, false, "/login",
            "/welcome");
        row("first run: register", P::unauthenticated, false, "/register", "/welcome");
        row("first run: home", P::unauthenticated, false, "/home", "/welcome");
        row("first run: splash", P::unauthenticated, false, "/splash", "/welcome");
        row("first run: welcome stays", P::unauthenticated, false, "/welcome", "/welcome");
        row("signed out: home", P::unauthenticated, true, "/home", "/login");
        row("signed out: subscription", P::unauthenticated, true, "/subscription", "/login");
        row("signed out: welcome", P::unauthenticated, true, "/welcome", "/login");
        row("signed out: splash", P::unauthenticated, true, "/splash", "/login");
        row("signed out: login stays", P::unauthenticated, true, "/login", "/login");
        row("signed out: register stays", P::unauthenticated, true, "/register", "/register");
        row("signed out: forgot stays", P::unauthenticated, true, "/forgot", "/forgot");
        row("signed out: verify stays", P::unauthenticated, true, "/verify-email", "/verify-email");
        // Signed in: splash, welcome, the sign-in pages and the two gate pages send the user to
        // /home, whatever the onboarding choice. An unknown location stays, and any query and
        // fragment are dropped.
        row("signed in: splash", P::authenticated, true, "/splash", "/home");
        row("signed in: welcome", P::authenticated, false, "/welcome", "/home");
        row("signed in: login", P::authenticated, true, "/login", "/home");
        row("signed in: verify", P::authenticated, true, "/verify-email", "/home");
        row("signed in: settings page stays", P::authenticated, true, "/settings/devices",
            "/settings/devices");
        row("signed in: subscription stays", P::authenticated, true, "/subscription", "/subscription");
        row("signed in: speed test stays", P::authenticated, true, "/speed-test", "/speed-test");
        row("signed in: query left out", P::authenticated, true, "/settings/devices?tab=2#x",
            "/settings/devices");
        row("signed in: gate gone, maintenance", P::authenticated, true, "/maintenance", "/home");
        row("signed in: gate gone, update", P::authenticated, true, "/update-required", "/home");
        row("signed in: no such page stays", P::authenticated, true, "/nowhere", "/nowhere");
        // A guest keeps the signed-in pages, but a sign-in page such as /register sends the guest
        // home.
        row("guest: locations stays", P::guest, false, "/locations", "/locations");
        row("guest: account stays", P::guest, false, "/settings/account", "/settings/account");
        row("guest: subscription stays", P::guest, false, "/subscription", "/subscription");
        row("guest: sign-in", P::guest, true, "/register", "/home");
        row("guest: gate gone, maintenance", P::guest, false, "/maintenance", "/home");
    }
    // Applies the row: stores the onboarding choice, builds a router in the row's phase, then goes
    // to the location. Then it runs sessionChanged again with the same phase, which must change
    // neither the location nor the number of root pages.
    void redirect() {
        QFETCH(SessionPhase, phase);
        QFETCH(bool, onboarded);
        QFETCH(QString, location);
        setOnboarded(onboarded);
        RouterFixture fixture(phase);
        fixture.router.go(location);
        QTEST(fixture.router.location(), "shown");
        // Whatever is shown, the redirect has nothing more to say about it.
        const int pages = fixture.router.rootPages().size();
        fixture.router.sessionChanged();
        QTEST(fixture.router.location(), "shown");
        QCOMPARE(fixture.router.rootPages().size(), pages);
    }

    void unknownLocationShowsTheErrorPage() {
        RouterFixture fixture(SessionPhase::authenticated);
        // go does not refuse an unknown location: it shows the not-found page at that location.
        fixture.router.go("/nowhere");
        QCOMPARE(fixture.topProperties().value("objectName").toString(), QString("notFoundScreen"));
        QCOMPARE(fixture.topProperties().value("titleKey").toString(), QString("pageNotFound"));
        // navigate, in contrast, refuses a second unknown location and returns false, leaving
        // /nowhere in place.
        QVERIFY(!fixture.router.navigate("/also-nowhere"));
        QCOMPARE(fixture.router.location(), QString("/nowhere"));
    }

    // The extra data of /verify-email: only a map counts, an absent e-mail is empty, and
    // only an explicit false means the code was not sent.
    void verifyEmailArguments_data() {
        QTest::addColumn<QVariant>("extra");
        QTest::addColumn<QString>("email");
        QTest::addColumn<bool>("sent");
        QTest::newRow("no extra data") << QVariant() << "" << true;
        QTest::newRow("not a map") << QVariant("a@b.test") << "" << true;
        QTest::newRow("a list, not a map") << QVariant(QVariantList{"a@b.test", false}) << "" << true;
        QTest::newRow("both keys missing") << QVariant(QVariantMap{}) << "" << true;
        QTest::newRow("e-mail only") << QVariant(QVariantMap{{"email", "a@b.test"}}) << "a@b.test" << true;
        QTest::newRow("explicit false")
            << QVariant(QVariantMap{{"email", "a@b.test"}, {"sent", false}}) << "a@b.test" << false;
        QTest::newRow("explicit true") << QVariant(QVariantMap{{"sent", true}}) << "" << true;
        // Only a real bool false turns sent off. The text "false" and the integer 0 leave it true,
        // and an e-mail that is not a string (the 42 row) reads as empty.
        QTest::newRow("false as text is not false") << QVariant(QVariantMap{{"sent", "false"}}) << "" << true;
        QTest::newRow("zero is not false") << QVariant(QVariantMap{{"sent", 0}}) << "" << true;
        QTest::newRow("e-mail not text") << QVariant(QVariantMap{{"email", 42}}) << "" << true;
    }
    // While unauthenticated and onboarded, the router starts on /login, so the push lands above
    // it. topProperties then reads the verify page's own properties.
    void verifyEmailArguments() {
        QFETCH(QVariant, extra);
        setOnboarded(true);
        RouterFixture fixture(SessionPhase::unauthenticated);
        fixture.router.push("/verify-email", extra);
        QCOMPARE(fixture.router.rootLocations(), QStringList({"/login", "/verify-email"}));
        QTEST(fixture.topProperties().value("email").toString(), "email");
        QTEST(fixture.topProperties().value("sent").toBool(), "sent");
    }

    // Every row starts from booting on /splash, applies its phases in order, and records the
    // location after each change. For example, guest and then unauthenticated gives /home and then
    // /login.
    void sessionChangesRunTheRedirect_data() {
        QTest::addColumn<bool>("onboarded");
        QTest::addColumn<QList<SessionPhase>>("phases");
        QTest::addColumn<QStringList>("shown");
        using P = SessionPhase;
        QTest::newRow("cold start with stored tokens")
            << true << QList<P>{P::authenticated} << QStringList{"/home"};
        QTest::newRow("cold start, first run")
            << false << QList<P>{P::unauthenticated} << QStringList{"/welcome"};
        QTest::newRow("signed in, then signed out")
            << true << QList<P>{P::authenticated, P::unauthenticated} << QStringList{"/home", "/login"};
        QTest::newRow("guest, then sign-in entry")
            << true << QList<P>{P::guest, P::unauthenticated} << QStringList{"/home", "/login"};
        QTest::newRow("maintenance, then signed in again")
            << true << QList<P>{P::maintenance, P::authenticated} << QStringList{"/maintenance", "/home"};
    }
    // Compares refreshCount to the number of session changes the loop made. The router's
    // construction in the booting phase adds nothing to that count.
    void sessionChangesRunTheRedirect() {
        QFETCH(bool, onboarded);
        QFETCH(QList<SessionPhase>, phases);
        QFETCH(QStringList, shown);
        setOnboarded(onboarded);
        RouterFixture fixture(SessionPhase::booting);
        QCOMPARE(fixture.router.location(), QString("/splash"));
        QStringList seen;
        for (SessionPhase phase : phases) {
            fixture.setPhase(phase);
            seen << fixture.router.location();
        }
        QCOMPARE(seen, shown);
        QCOMPARE(fixture.router.refreshCount(), quint64(phases.size()));
    }

    // Once the phase is update-required, navigate refuses /home. push and goBranch leave the gate
    // page shown, and nothing can be popped off it.
    void updateRequiredCannotBeLeft() {
        RouterFixture fixture(SessionPhase::authenticated);
        fixture.router.go("/settings/about");
        fixture.setPhase(SessionPhase::updateRequired);
        QCOMPARE(fixture.router.location(), QString("/update-required"));
        QVERIFY(!fixture.router.navigate("/home"));
        fixture.router.push("/settings");
        fixture.router.goBranch(0);
        QCOMPARE(fixture.router.location(), QString("/update-required"));
        QVERIFY(!fixture.router.canPop());
    }

    // As the assertions show, branch 0 is rooted at /home and branch 2 at /settings. Each branch
    // keeps its own stack while the user switches between them.
    void branchStacksSurviveSwitchingAndGoAtSignOut() {
        RouterFixture fixture(SessionPhase::authenticated);
        Router& router = fixture.router;
        QCOMPARE(router.location(), QString("/home"));
        router.goBranch(2);
        router.push("/settings/devices");
        QCOMPARE(router.branchLocations(2), QStringList({"/settings", "/settings/devices"}));
        router.goBranch(0);
        QCOMPARE(router.location(), QString("/home"));
        QCOMPARE(router.currentBranch(), 0);
        router.goBranch(2);
        QCOMPARE(router.location(), QString("/settings/devices"));
        QVERIFY(router.canPop());

        // A second tap on the current section returns to its root.
        router.goBranch(2, true);
        QCOMPARE(router.branchLocations(2), QStringList({"/settings"}));

        // A go within the shell keeps the other branches.
        router.push("/settings/account");
        // /speed-test opens inside the shell, so the root stack still holds only "(shell)" and
        // branch 2 keeps its pushed page.
        router.go("/speed-test");
        QCOMPARE(router.branchLocations(2), QStringList({"/settings", "/settings/account"}));
        QCOMPARE(router.rootLocations(), QStringList({"(shell)"}));

        // Sign-out replaces the shell with /login and leaves no current branch (-1). After signing
        // in again, branch 2 has no pages at all, so its earlier stack was dropped.
        fixture.setPhase(SessionPhase::unauthenticated);
        QCOMPARE(router.rootLocations(), QStringList({"/login"}));
        QCOMPARE(router.currentBranch(), -1);
        fixture.setPhase(SessionPhase::authenticated);
        QCOMPARE(router.location(), QString("/home"));
        QCOMPARE(router.branchLocations(2), QStringList());
    }

    // go to /settings/devices builds branch 2 with its root underneath. /subscription is pushed
    // onto the root stack above the shell. pop removes the root page first, then the branch pages,
    // and stops at the branch root.
    void pagesAboveTheShellAndBack() {
        RouterFixture fixture(SessionPhase::authenticated);
        Router& router = fixture.router;
        router.go("/settings/devices");
        QCOMPARE(router.branchLocations(2), QStringList({"/settings", "/settings/devices"}));
        router.push("/subscription");
        QCOMPARE(router.rootLocations(), QStringList({"(shell)", "/subscription"}));
        QCOMPARE(router.location(), QString("/subscription"));
        router.pop();
        QCOMPARE(router.location(), QString("/settings/devices"));
        router.pop();
        QCOMPARE(router.location(), QString("/settings"));
        QVERIFY(!router.canPop());
        router.pop();
        QCOMPARE(router.location(), QString("/settings"));

        // Reached by a go, the subscription page has nothing under it: back goes home.
        router.go("/subscription");
        QVERIFY(!router.canPop());
        router.safePop("/home");
        QCOMPARE(router.location(), QString("/home"));
    }

    // A go to what is shown keeps its page (and its state); only what lies above it goes.
    void goToWhatIsShownKeepsThePage() {
        setOnboarded(true);
        RouterFixture fixture(SessionPhase::unauthenticated);
        Router& router = fixture.router;
        // A page's "key" identifies one page instance. Comparing keys tells whether the same page
        // was kept or a new one was built.
        const int login = fixture.topPage().value("key").toInt();
        router.push("/forgot");
        // The same key afterwards shows that the existing /login page was kept and only /forgot
        // above it was removed.
        router.go("/login");
        QCOMPARE(router.rootLocations(), QStringList({"/login"}));
        QCOMPARE(fixture.topPage().value("key").toInt(), login);

        fixture.setPhase(SessionPhase::authenticated);
        router.go("/settings/devices");
        const QVariantList before = router.branchPages().at(2).toList();
        router.go("/settings");
        const QVariantList after = router.branchPages().at(2).toList();
        QCOMPARE(after.size(), 1);
        QCOMPARE(after.first().toMap().value("key"), before.first().toMap().value("key"));
        // Going back to /settings/devices builds a new page with a new key; the one dropped by the
        // previous go is not reused.
        router.go("/settings/devices");
        QVERIFY(router.branchPages().at(2).toList().last().toMap().value("key") !=
                before.last().toMap().value("key"));
    }

    void navigateSaysWhetherTheLocationIsShown_data() {
        QTest::addColumn<SessionPhase>("phase");
        QTest::addColumn<QString>("location");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("shown");
        // navigate returns true only when the location asked for is the one shown. A redirect
        // returns false while showing /login. An unknown location returns false and leaves /home,
        // the router's start. A query is dropped and still counts as accepted.
        QTest::newRow("allowed") << SessionPhase::authenticated << "/settings/about" << true
                                 << "/settings/about";
        QTest::newRow("redirected") << SessionPhase::unauthenticated << "/settings/about" << false
                                    << "/login";
        QTest::newRow("unknown: nothing changes")
            << SessionPhase::authenticated << "/settings/nope" << false << "/home";
        QTest::newRow("with a query")
            << SessionPhase::authenticated << "/locations?x=1" << true << "/locations";
    }
    void navigateSaysWhetherTheLocationIsShown() {
        QFETCH(SessionPhase, phase);
        QFETCH(QString, location);
        setOnboarded(true);
        RouterFixture fixture(phase);
        QTEST(fixture.router.navigate(location), "accepted");
        QTEST(fixture.router.location(), "shown");
    }

    void pagesOverTheRoutesCloseWithTheSession() {
        RouterFixture fixture(SessionPhase::authenticated);
        Router& router = fixture.router;
        // openRootPage returns an id that closeRootPage takes. The page is counted in
        // overlayPages, and canPop becomes true because of it.
        const int pin = router.openRootPage(QUrl("qrc:/Halcyrene/PlaceholderScreen.qml"));
        QCOMPARE(router.overlayPages().size(), 1);
        QVERIFY(router.canPop());

        // The same phase again (a refreshed profile) keeps it; branch switches too.
        fixture.setPhase(SessionPhase::authenticated);
        router.goBranch(3);
        QCOMPARE(router.overlayPages().size(), 1);

        // A forced sign-out: the redirect alone would leave it over the sign-in screen.
        fixture.setPhase(SessionPhase::guest);
        QCOMPARE(router.overlayPages().size(), 0);
        router.closeRootPage(pin);

        // Back closes the page over the routes first.
        router.push("/subscription");
        router.openRootPage(QUrl("qrc:/Halcyrene/PlaceholderScreen.qml"));
        // pop closes the overlay first and leaves /subscription shown under it.
        router.pop();
        QCOMPARE(router.overlayPages().size(), 0);
        QCOMPARE(router.location(), QString("/subscription"));

        // A page opened over one that goes away goes with it.
        router.openRootPage(QUrl("qrc:/Halcyrene/PlaceholderScreen.qml"));
        // Switching branches removes /subscription from the root stack, and the overlay opened
        // above it is closed with it.
        router.goBranch(0);
        QCOMPARE(router.rootLocations(), QStringList({"(shell)"}));
        QCOMPARE(router.overlayPages().size(), 0);
    }

    void everyRouteHasItsPage() {
        // Collects the name of every AppStrings key, so title keys can be checked against them.
        const QStringList keys = [] {
            QStringList names;
            for (const AppStrings::Key& key : AppStrings::keys())
                names << QString::fromLatin1(key.name);
            return names;
        }();
        QSet<QString> objectNames;
        for (const Route& route : RouteTable::routes()) {
            QVERIFY2(route.path.startsWith(u'/'), qPrintable(route.path.toString()));
            // Every route except the splash must name a title key that exists in AppStrings.
            QVERIFY(route.path == RouteTable::splash || keys.contains(route.titleKey.toString()));
            // A route that shows PlaceholderScreen inside a branch must be that branch's root or
            // have a back fallback.
            QVERIFY(!route.backFallback.isEmpty() || route.qmlFile != u"PlaceholderScreen" ||
                    route.branch < 0 || route.isBranchRoot());
            objectNames.insert(RouteTable::objectNameOf(route));
        }
        // A set the same size as the route table means no two routes share an object name.
        QCOMPARE(objectNames.size(), qsizetype(RouteTable::routes().size()));
        QVERIFY(keys.contains(RouteTable::notFound().titleKey.toString()));
        // Each branch index from 0 up to branchCount has a root route.
        for (int branch = 0; branch < RouteTable::branchCount; ++branch)
            QVERIFY(RouteTable::branchRoot(branch).isBranchRoot());
    }
};

// Runs without a GUI application, since these tests build no window or QML.
QTEST_GUILESS_MAIN(TestRouter)
#include "tst_router.moc"
