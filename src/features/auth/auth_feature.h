#pragma once

#include "features/auth/biometric_offer.h"

class ServiceGraph;

// The sign-in screens and the biometric offer after sign-in; `setUpPin` opens the PIN
// set-up when the user takes the offer without a PIN.
void registerAuthFeature(ServiceGraph& graph, BiometricOffer::SetUpPin setUpPin = {});
