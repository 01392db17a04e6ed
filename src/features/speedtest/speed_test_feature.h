#pragma once

class ServiceGraph;

// The speed test screen's entries in the service graph.
void registerSpeedTestFeature(ServiceGraph& graph);
