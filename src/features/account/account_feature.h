#pragma once

class ServiceGraph;

// The account screen, its e-mail confirmation sheet and the devices screen.
void registerAccountFeature(ServiceGraph& graph);
