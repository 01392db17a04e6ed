#pragma once

#include "app/cli/instance_control.h"

#include <memory>

class HalcyreneApp;
class ServiceGraph;

// This process as the one running instance: the window (built at start, or on the
// first request of a headless instance) and the way to stop.
class RunningInstance : public InstanceControl {
public:
    RunningInstance(ServiceGraph& graph, bool headless);
    ~RunningInstance() override;
    RunningInstance(const RunningInstance&) = delete;
    RunningInstance& operator=(const RunningInstance&) = delete;

    bool isHeadless() const override { return m_headless; }
    bool windowShown() const override;
    bool showWindow() override;
    void stop() override;

private:
    ServiceGraph& m_graph;
    bool m_headless;
    std::unique_ptr<HalcyreneApp> m_app;
};
