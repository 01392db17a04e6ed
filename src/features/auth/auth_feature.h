#pragma once

class ServiceGraph;

// The sign-in screens' entries in the service graph.
void registerAuthFeature(ServiceGraph& graph);
