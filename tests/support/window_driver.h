#pragma once

// Drives the real window from a test: finds items by objectName among those shown,
// clicks and types as a user would, and fails on any Qt or QML warning.

#include <QQuickItem>
#include <QQuickWindow>
#include <QStringList>
#include <QTest>

#include <algorithm>

namespace window_driver {

// Every warning Qt and QML print while the collector is installed.
class WarningCollector {
public:
    WarningCollector() {
        self() = this;
        m_previous = qInstallMessageHandler(&WarningCollector::handle);
    }
    ~WarningCollector() {
        qInstallMessageHandler(m_previous);
        self() = nullptr;
    }
    WarningCollector(const WarningCollector&) = delete;
    WarningCollector& operator=(const WarningCollector&) = delete;

    const QStringList& warnings() const { return m_warnings; }
    QString text() const { return m_warnings.join(QLatin1Char('\n')); }

private:
    static WarningCollector*& self() {
        static WarningCollector* current = nullptr;
        return current;
    }
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message) {
        WarningCollector* collector = self();
        if (!collector) return;
        if (type != QtDebugMsg && type != QtInfoMsg) collector->m_warnings << message;
        if (collector->m_previous) collector->m_previous(type, context, message);
    }

    QtMessageHandler m_previous = nullptr;
    QStringList m_warnings;
};

// The item named `name` that is shown (it and all its parents visible), or nullptr.
inline QQuickItem* shown(QQuickItem* root, const QString& name) {
    if (!root || !root->isVisible()) return nullptr;
    if (root->objectName() == name) return root;
    for (QQuickItem* child : root->childItems()) {
        if (QQuickItem* found = shown(child, name)) return found;
    }
    return nullptr;
}

inline QQuickItem* shown(QQuickWindow* window, const QString& name) {
    return shown(window->contentItem(), name);
}

// Whether no shown item is busy: a page stack ignores clicks while its transition runs.
inline bool atRest(QQuickItem* root) {
    if (!root || !root->isVisible()) return true;
    if (root->property("busy").toBool()) return false;
    const QList<QQuickItem*> children = root->childItems();
    return std::all_of(children.begin(), children.end(), [](QQuickItem* child) { return atRest(child); });
}

// The item named `name` once it is shown and every transition in the window has ended.
inline QQuickItem* shownAtRest(QQuickWindow* window, const QString& name) {
    return atRest(window->contentItem()) ? shown(window, name) : nullptr;
}

// The item's centre in window coordinates.
inline QPoint centreOf(QQuickItem* item) {
    return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
}

inline void click(QQuickWindow* window, QQuickItem* item) {
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, centreOf(item));
}

// Waits until the item named `name` is shown with the window at rest; nullptr on timeout.
inline QQuickItem* waitShown(QQuickWindow* window, const QString& name, int timeoutMs = 5000) {
    QQuickItem* item = nullptr;
    if (!QTest::qWaitFor([&] { return (item = shownAtRest(window, name)) != nullptr; }, timeoutMs))
        return nullptr;
    return item;
}

// Clicks the item named `name` once it can be clicked; false when it never could.
inline bool tap(QQuickWindow* window, const QString& name) {
    QQuickItem* item = waitShown(window, name);
    if (item) click(window, item);
    return item != nullptr;
}

// Focuses the field with a click, then types `text` into it.
inline void type(QQuickWindow* window, QQuickItem* field, const QString& text) {
    click(window, field);
    for (const QChar c : text)
        QTest::keyClick(window, c.toLatin1());
}

} // namespace window_driver
