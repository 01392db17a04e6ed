#pragma once

class ServiceGraph;

// The app lock's screens in the service graph: the lock screen, the PIN screens and the
// security screen. PinScreens takes the PinPages entry, which the app defines (it opens
// pages through the router).
void registerLockFeature(ServiceGraph& graph);
