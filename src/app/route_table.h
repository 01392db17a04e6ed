#pragma once

#include <QString>
#include <QStringView>
#include <QVariantMap>

#include <span>

// How a page comes and goes.
enum class PageTransition {
    // The first page of the run and the shell: shown as the fade-through does.
    platformDefault,
    // Fades in and grows from 0.98 (260 ms), fades out in reverse (220 ms).
    fadeThrough,
    // Shown and removed at once: the branch roots, so switching branches is instant.
    none,
};

// One location of the client and the screen that shows it.
struct Route {
    QStringView path;
    // The screen's name; its page's objectName is this name with a lower-case first letter.
    QStringView screen;
    // The QML file that draws it: the screen's own, or the placeholder until it is built.
    QStringView qmlFile;
    // The placeholder's title (an AppStrings key).
    QStringView titleKey;
    PageTransition transition = PageTransition::fadeThrough;
    // The shell branch it belongs to; -1 for pages above the shell.
    int branch = -1;
    // Where the placeholder's back arrow goes when there is nothing to go back to; empty: no arrow.
    QStringView backFallback;

    bool isBranchRoot() const;
};

// Every route of the client, the shell's four branches and what a page is given.
class RouteTable {
public:
    static constexpr int branchCount = 4;
    static constexpr QStringView splash = u"/splash";
    static constexpr QStringView home = u"/home";

    static std::span<const Route> routes();
    // The route whose path is exactly `path`, or nullptr.
    static const Route* find(QStringView path);
    static const Route& branchRoot(int branch);
    // The page shown for a location that matches no route.
    static const Route& notFound();

    // The location as routes match it: without query and fragment.
    static QString matchedLocation(const QString& location);

    // The initial properties of the route's page, `extra` being the navigation's extra data.
    static QVariantMap pageProperties(const Route& route, const QVariant& extra);
    // The QML file of the page, as the engine loads it.
    static QString pageSource(const Route& route);
    static QString objectNameOf(const Route& route);
};
