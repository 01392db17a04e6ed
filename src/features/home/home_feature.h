#pragma once

class ServiceGraph;

// The home screen's entries in the service graph.
void registerHomeFeature(ServiceGraph& graph);
