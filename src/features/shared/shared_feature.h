#pragma once

class ServiceGraph;

// What several screens share: the frame ticker, the connection as screens see it, the
// appearance settings and the wave parameters.
void registerSharedFeature(ServiceGraph& graph);
