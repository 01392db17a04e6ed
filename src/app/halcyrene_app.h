#pragma once

#include <QObject>
#include <QQmlApplicationEngine>

class ServiceGraph;

// The root: loads the QML shell over the service graph.
class HalcyreneApp : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HalcyreneApp)
public:
    explicit HalcyreneApp(ServiceGraph& graph, QObject* parent = nullptr);
    ~HalcyreneApp() override;

    // Loads the root window; false when QML failed to load.
    bool show();
    QQmlApplicationEngine& engine() { return m_engine; }

signals:
    void firstFrameShown();

private:
    ServiceGraph& m_graph;
    QQmlApplicationEngine m_engine;
};
