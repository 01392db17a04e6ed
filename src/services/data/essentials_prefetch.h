#pragma once

#include <qcoro/qcorotask.h>

class LocationsValue;
class SubscriptionValue;

// Warms what the first screen after sign-in shows: starts (or joins) the
// subscription and locations values and waits until both have answered. Failures
// are the values' own business; this never fails. The session bounds the wait.
QCoro::Task<> prefetchEssentials(SubscriptionValue& subscription, LocationsValue& locations);
