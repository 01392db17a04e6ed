/*
 * Keeps navigation state in three layers: root pages, where an entry with no route stands for the
 * shell; the shell's four branch stacks with a current branch; and overlay pages anchored to a
 * root page. Each move runs the location through the redirect rule until it settles, then rebuilds
 * or extends a stack, drops overlays whose anchor is gone and emits changed. QML reads the layers
 * as lists of maps with key, location, source, properties and an animation flag; keys come from
 * one counter, and a page a rebuild leaves unchanged keeps its key.
 */
#include "app/router.h"

#include "app/route_redirect.h"
#include "core/logging/app_logger.h"
#include "core/qml/engine_instance.h"
#include "core/storage/prefs_store.h"

namespace {
// The redirect never chains more than one step; a longer chain is a fault in the rule.
constexpr int kRedirectLimit = 5;
const QString kShellSource = QStringLiteral("qrc:/Halcyrene/AppShell.qml");
} // namespace

Router::Router(PhaseSource phase, QObject* parent)
    : QObject(parent)
    , m_phase(std::move(phase))
    , m_lastPhase(m_phase()) {
    // The splash, not the platform's "/" that no route matches: the session starts booting,
    // so both end there, and a router made later still starts on a page of its own.
    go(RouteTable::splash.toString());
}

Router* Router::create(QQmlEngine* engine, QJSEngine*) {
    // Hands QML the Router that EngineInstance finds for this engine rather than a new object.
    return EngineInstance::find<Router>(engine);
}

std::optional<QString> Router::resolve(const QString& location) const {
    QString current = RouteTable::matchedLocation(location);
    const bool onboarded = PrefsStore::get(PrefKeys::onboardingChoiceMade);
    // At most kRedirectLimit + 1 applications of the rule; e.g. a booting session at /home goes to
    // /splash in one step, and the next step returns nothing, so /splash is the result.
    for (int step = 0; step <= kRedirectLimit; ++step) {
        const std::optional<QString> next = RouteRedirect::target(m_phase(), current, onboarded);
        if (!next) return current;
        current = *next;
    }
    AppLogger::error(QStringLiteral("Redirect did not settle for ") + location);
    return std::nullopt;
}

Router::Page Router::makePage(const Route& route, const QString& location, const QVariant& extra) {
    // The counter only grows, so no two pages made in one run share a key.
    return Page{++m_nextKey, &route, location, extra};
}

void Router::keepSamePages(std::vector<Page>& fresh, const std::vector<Page>& old) {
    // Keys are carried over only for the leading run of pages equal in route, location and extra;
    // from the first difference on, the fresh pages keep their new keys.
    for (std::size_t i = 0; i < fresh.size() && i < old.size(); ++i) {
        if (fresh[i].route != old[i].route || fresh[i].location != old[i].location ||
            fresh[i].extra != old[i].extra)
            return;
        fresh[i].key = old[i].key;
    }
}

std::vector<Router::Page> Router::branchStackFor(const Route& route, const QString& location,
                                                 const QVariant& extra) {
    std::vector<Page> stack;
    const Route& root = RouteTable::branchRoot(route.branch);
    // The root gets the navigation's extra only when it is itself the target; otherwise the extra
    // goes to the child page.
    stack.push_back(makePage(root, root.path.toString(), route.isBranchRoot() ? extra : QVariant()));
    if (!route.isBranchRoot()) stack.push_back(makePage(route, location, extra));
    return stack;
}

bool Router::shellOnTop() const {
    // The shell is on top when nothing has been pushed over its root entry.
    return !m_root.empty() && m_root.back().route == nullptr;
}

QString Router::location() const {
    if (m_root.empty()) return {};
    if (shellOnTop()) return shellLocation();
    return m_root.back().location;
}

QString Router::shellLocation() const {
    return m_shell->branches[static_cast<std::size_t>(m_shell->current)].back().location;
}

bool Router::navigate(const QString& location) {
    const QString matched = RouteTable::matchedLocation(location);
    if (!RouteTable::find(matched)) return false;
    go(location);
    // go may redirect, so success means the location shown afterwards is the one asked for; an
    // unknown path returns false without moving.
    return this->location() == matched;
}

void Router::go(const QString& location, const QVariant& extra) {
    const std::optional<QString> target = resolve(location);
    // When the redirect does not settle, the matched location is shown and, having no route, gets
    // the not-found page.
    const QString shown = target.value_or(RouteTable::matchedLocation(location));
    const bool redirected = shown != RouteTable::matchedLocation(location);
    // Extra data belongs to the location asked for, so a redirected navigation drops it.
    const QVariant given = redirected ? QVariant() : extra;
    const Route* route = target ? RouteTable::find(*target) : nullptr;

    if (route && route->branch >= 0) {
        if (!m_shell) m_shell = Shell{++m_nextKey, route->branch, {}};
        m_shell->current = route->branch;
        auto& stack = m_shell->branches[static_cast<std::size_t>(route->branch)];
        std::vector<Page> fresh = branchStackFor(*route, shown, given);
        keepSamePages(fresh, stack);
        stack = std::move(fresh);
        // The root collapses to the one shell entry, keyed by the shell's own key, so the shell
        // page survives switches between branches.
        m_root.assign(1, Page{m_shell->key, nullptr, {}, {}});
    } else {
        // Leaving the shell discards all branch stacks; entering it again makes a new shell with a
        // new key.
        m_shell.reset();
        std::vector<Page> fresh{makePage(route ? *route : RouteTable::notFound(), shown, given)};
        keepSamePages(fresh, m_root);
        m_root = std::move(fresh);
    }
    dropOrphanedOverlays();
    emit changed();
}

void Router::push(const QString& location, const QVariant& extra) {
    const std::optional<QString> target = resolve(location);
    const QString matched = RouteTable::matchedLocation(location);
    // A location the redirect moves elsewhere is a replacement rather than a push, so it goes
    // through go.
    if (!target || *target != matched) {
        go(location, extra);
        return;
    }
    const Route* route = RouteTable::find(matched);
    if (route && route->branch >= 0) {
        // A branch route pushed while something covers the shell, or with no shell, replaces the
        // root stack with the shell.
        if (!shellOnTop()) {
            go(location, extra);
            return;
        }
        m_shell->current = route->branch;
        auto& stack = m_shell->branches[static_cast<std::size_t>(route->branch)];
        if (stack.empty()) {
            stack = branchStackFor(*route, matched, extra);
        } else if (!route->isBranchRoot()) {
            stack.push_back(makePage(*route, matched, extra));
        }
    } else {
        // Non-branch and unknown locations are pushed on the root stack, over the shell when it is
        // there.
        m_root.push_back(makePage(route ? *route : RouteTable::notFound(), matched, extra));
    }
    emit changed();
}

bool Router::canPop() const {
    // The same order pop uses: overlays first, then the current branch, then the root stack.
    if (!m_overlays.empty() || m_root.size() > 1) return true;
    return shellOnTop() && m_shell->branches[static_cast<std::size_t>(m_shell->current)].size() > 1;
}

void Router::pop() {
    if (!m_overlays.empty()) {
        m_overlays.pop_back();
    } else if (shellOnTop() && m_shell->branches[static_cast<std::size_t>(m_shell->current)].size() > 1) {
        m_shell->branches[static_cast<std::size_t>(m_shell->current)].pop_back();
    } else if (m_root.size() > 1) {
        m_root.pop_back();
    } else {
        return;
    }
    emit changed();
    // The page uncovered may be one the session no longer allows.
    applyRedirect();
}

void Router::goBranch(int branch, bool initialLocation) {
    if (branch < 0 || branch >= RouteTable::branchCount) return;
    if (!m_shell) {
        go(RouteTable::branchRoot(branch).path.toString());
        return;
    }
    auto& stack = m_shell->branches[static_cast<std::size_t>(branch)];
    if (initialLocation || stack.empty()) {
        const Route& root = RouteTable::branchRoot(branch);
        // Resetting a branch rebuilds its stack with new keys, so its pages are made afresh.
        stack = branchStackFor(root, root.path.toString(), {});
    }
    m_shell->current = branch;
    // The shell is the bottom page; its navigation is only reachable with the shell on top.
    m_root.resize(1);
    dropOrphanedOverlays();
    emit changed();
    applyRedirect();
}

int Router::openRootPage(const QUrl& source, const QVariantMap& properties) {
    const int key = ++m_nextKey;
    // Anchored to the top root page, or 0 with no root page; dropOrphanedOverlays removes the
    // overlay once that page leaves the root stack.
    m_overlays.push_back(Overlay{key, m_root.empty() ? 0 : m_root.back().key, source, properties});
    emit changed();
    return key;
}

void Router::closeRootPage(int key) {
    const auto found =
        std::find_if(m_overlays.begin(), m_overlays.end(), [key](const Overlay& o) { return o.key == key; });
    if (found == m_overlays.end()) return;
    m_overlays.erase(found);
    emit changed();
}

void Router::dropOrphanedOverlays() {
    // With the shell on top the anchor is the shell's key, so moves between branches keep such
    // overlays.
    std::erase_if(m_overlays, [this](const Overlay& overlay) {
        return std::none_of(m_root.begin(), m_root.end(),
                            [&](const Page& page) { return page.key == overlay.anchor; });
    });
}

void Router::sessionChanged() {
    ++m_refreshCount;
    const SessionPhase phase = m_phase();
    if (phase != m_lastPhase) {
        m_lastPhase = phase;
        // Pages over the routes (a PIN screen, a sheet) belong to the session that opened
        // them; after a forced sign-out they must not stay over the sign-in screen.
        if (!m_overlays.empty()) {
            m_overlays.clear();
            emit changed();
        }
    }
    applyRedirect();
}

void Router::applyRedirect() {
    const QString current = location();
    const std::optional<QString> target = resolve(current);
    // Navigates only when the rule moves the user; a redirect that does not settle leaves the
    // location as it is.
    if (target && *target != current) go(*target);
}

QVariantMap Router::describe(const Page& page) const {
    if (!page.route) {
        // The shell entry reports the current branch's top location and is always animated.
        return {{QStringLiteral("key"), page.key},
                {QStringLiteral("location"), shellLocation()},
                {QStringLiteral("source"), kShellSource},
                {QStringLiteral("properties"),
                 QVariantMap{{QStringLiteral("objectName"), QStringLiteral("appShell")}}},
                {QStringLiteral("animated"), true}};
    }
    return {{QStringLiteral("key"), page.key},
            {QStringLiteral("location"), page.location},
            {QStringLiteral("source"), RouteTable::pageSource(*page.route)},
            {QStringLiteral("properties"), RouteTable::pageProperties(*page.route, page.extra)},
            {QStringLiteral("animated"), page.route->transition != PageTransition::none}};
}

QVariantList Router::rootPages() const {
    QVariantList pages;
    for (const Page& page : m_root)
        pages.append(describe(page));
    return pages;
}

QVariantList Router::branchPages() const {
    QVariantList branches;
    for (int branch = 0; branch < RouteTable::branchCount; ++branch) {
        QVariantList pages;
        if (m_shell) {
            for (const Page& page : m_shell->branches[static_cast<std::size_t>(branch)])
                pages.append(describe(page));
        }
        // Always four lists, empty while no shell exists, so each branch index has one.
        branches.append(QVariant(pages));
    }
    return branches;
}

QVariantList Router::overlayPages() const {
    QVariantList pages;
    for (const Overlay& overlay : m_overlays) {
        pages.append(QVariantMap{{QStringLiteral("key"), overlay.key},
                                 {QStringLiteral("location"), QString()},
                                 {QStringLiteral("source"), overlay.source},
                                 {QStringLiteral("properties"), overlay.properties},
                                 {QStringLiteral("animated"), true}});
    }
    return pages;
}

QStringList Router::rootLocations() const {
    QStringList locations;
    for (const Page& page : m_root)
        locations << (page.route ? page.location : QStringLiteral("(shell)"));
    return locations;
}

QStringList Router::branchLocations(int branch) const {
    QStringList locations;
    if (m_shell) {
        for (const Page& page : m_shell->branches.at(static_cast<std::size_t>(branch)))
            locations << page.location;
    }
    return locations;
}
