#pragma once

#include "app/route_table.h"
#include "core/navigation/navigator.h"
#include "services/session/session_state.h"

#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <array>
#include <functional>
#include <optional>
#include <vector>

class QJSEngine;
class QQmlEngine;

// Owns where the user is: the root page stack, the shell's four branch stacks and the
// pages pushed over the routes (PIN screens, sheets). Every navigation and every session
// change runs the redirect (RouteRedirect), so the session decides which screens are
// reachable. QML only shows what the router describes (RouteStack follows the page lists
// by page key); screens and controllers navigate through it.
//
// Stacks: `go` replaces the root stack with the location's pages; a shell location puts
// the shell there with the location's branch current and that branch's stack set to the
// branch root (plus the child). The other branches keep their stacks while the shell
// stays; leaving the shell (a sign-out, or any top-level go) drops them. `push` adds a
// top-level page on the root stack, or a shell page on its branch's stack while the shell
// is on top (otherwise it goes). A navigation the redirect sends elsewhere becomes a go
// to where it was sent.
class Router : public QObject, public Navigator {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_DISABLE_COPY_MOVE(Router)
    Q_PROPERTY(QString location READ location NOTIFY changed)
    // Page descriptors, bottom first: {key, location, source, properties, animated}.
    Q_PROPERTY(QVariantList rootPages READ rootPages NOTIFY changed)
    // The shell's stacks, one list of descriptors per branch (empty until first shown).
    Q_PROPERTY(QVariantList branchPages READ branchPages NOTIFY changed)
    Q_PROPERTY(int currentBranch READ currentBranch NOTIFY changed)
    Q_PROPERTY(QVariantList overlayPages READ overlayPages NOTIFY changed)
    Q_PROPERTY(bool canPop READ canPop NOTIFY changed)
public:
    using PhaseSource = std::function<SessionPhase()>;

    // Starts at the splash and runs the redirect at once.
    // `phase` reads the current session phase; sessionChanged() is connected to its changes.
    explicit Router(PhaseSource phase, QObject* parent = nullptr);

    // The location shown: the top page's, or the current branch's top page's in the shell.
    // Pages pushed over the routes do not count.
    QString location() const override;
    // Goes to `location`; true when the router now shows it. A location no route matches
    // is refused and changes nothing; one the redirect sends elsewhere goes there (false).
    bool navigate(const QString& location);

    Q_INVOKABLE void go(const QString& location, const QVariant& extra = QVariant()) override;
    Q_INVOKABLE void push(const QString& location, const QVariant& extra = QVariant()) override;
    Q_INVOKABLE void pop() override;
    bool canPop() const override;
    Q_INVOKABLE void safePop(const QString& fallback) { ::safePop(*this, fallback); }

    // The shell's navigation: shows `branch` with the stack it had, or from its root when
    // `initialLocation` is set or it was never shown.
    Q_INVOKABLE void goBranch(int branch, bool initialLocation = false);
    int currentBranch() const { return m_shell ? m_shell->current : -1; }

    // A page over everything, outside the route table (PIN screens, sheets). It closes with
    // pop(), closeRootPage(), when the route page it was opened over goes, and on every
    // change of the session phase. Gives its key.
    Q_INVOKABLE int openRootPage(const QUrl& source, const QVariantMap& properties = QVariantMap());
    Q_INVOKABLE void closeRootPage(int key);

    QVariantList rootPages() const;
    QVariantList branchPages() const;
    QVariantList overlayPages() const;
    // The locations of the root stack and of one branch's stack, bottom first ("(shell)" for the shell).
    QStringList rootLocations() const;
    QStringList branchLocations(int branch) const;
    // Session changes seen, each of which ran the redirect.
    quint64 refreshCount() const { return m_refreshCount; }

    static Router* create(QQmlEngine* engine, QJSEngine*);

public slots:
    // Any change of the session state: close the pages over the routes when the phase
    // changed, then run the redirect for the current location.
    void sessionChanged();

signals:
    void changed();

private:
    struct Page {
        int key = 0;
        const Route* route = nullptr;
        QString location;
        QVariant extra;
    };
    struct Shell {
        int key = 0;
        int current = 0;
        std::array<std::vector<Page>, RouteTable::branchCount> branches;
    };
    struct Overlay {
        int key = 0;
        int anchor = 0; // the root page it was opened over
        QUrl source;
        QVariantMap properties;
    };

    // The location after the redirect; nothing when the chain does not settle.
    std::optional<QString> resolve(const QString& location) const;
    Page makePage(const Route& route, const QString& location, const QVariant& extra);
    // Pages of a new stack that match the old one from the bottom keep their keys, so a go
    // to what is already shown rebuilds nothing (the view pops down to it instead).
    static void keepSamePages(std::vector<Page>& fresh, const std::vector<Page>& old);
    std::vector<Page> branchStackFor(const Route& route, const QString& location, const QVariant& extra);
    bool shellOnTop() const;
    QString shellLocation() const;
    void applyRedirect();
    void dropOrphanedOverlays();
    QVariantMap describe(const Page& page) const;

    PhaseSource m_phase;
    SessionPhase m_lastPhase;
    // The root stack; a null route is the shell, whose state is m_shell.
    std::vector<Page> m_root;
    std::optional<Shell> m_shell;
    std::vector<Overlay> m_overlays;
    int m_nextKey = 0;
    quint64 m_refreshCount = 0;
};
