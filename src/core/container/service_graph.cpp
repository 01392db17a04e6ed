#include "core/container/service_graph.h"

#include <algorithm>

void ServiceEntryBase::markBuilt() {
    m_built = true;
    auto& order = m_graph.m_buildOrder;
    // A rebuilt entry moves to the end: it now depends on what was built before it.
    order.erase(std::remove(order.begin(), order.end(), this), order.end());
    order.push_back(this);
}

void ServiceGraph::dispose() {
    if (m_disposed) return;
    m_disposed = true;
    for (auto it = m_buildOrder.rbegin(); it != m_buildOrder.rend(); ++it)
        (*it)->destroyInstance();
    m_buildOrder.clear();
}
