#pragma once

#include "app/cli/instance_control.h"
#include "core/container/service_graph.h"

#include <chrono>

struct AppStrings;

struct CommandDurations {
    // How long a sign-in waits for the account's profile before it answers anyway
    // (the session's own limit for the call).
    std::chrono::milliseconds profileWait{26000};
};

// What every command handler reaches: the instance's services and the instance.
// Handlers hold it shared, so it outlives a handler that wakes late; after the
// control server closed (at exit) open() is false and the services may be gone.
class CommandContext {
public:
    CommandContext(ServiceGraph& graph, InstanceControl& instance, CommandDurations durations = {})
        : m_graph(graph)
        , m_instance(instance)
        , m_durations(durations) {}

    bool open() const { return m_open; }
    void close() { m_open = false; }

    template <typename T> T& get() { return m_graph.get<T>(); }
    InstanceControl& instance() { return m_instance; }
    const CommandDurations& durations() const { return m_durations; }
    // The current catalogue (the UI language).
    const AppStrings& strings();

private:
    ServiceGraph& m_graph;
    InstanceControl& m_instance;
    CommandDurations m_durations;
    bool m_open = true;
};
