#pragma once

class ServiceGraph;

// Registers every long-lived service with its factory and the entries it follows.
void registerServices(ServiceGraph& graph);
