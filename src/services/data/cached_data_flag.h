#pragma once

#include "core/async/observable_flag.h"

// Whether a screen shows a saved Core answer because the fresh one failed ("Showing
// saved data — offline"). Raised by every use of a saved answer, cleared by any
// later successful fetch; false at start, kept for the run.
class CachedDataFlag : public ObservableFlag {
    Q_OBJECT
public:
    using ObservableFlag::ObservableFlag;
};
