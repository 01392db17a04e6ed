#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

namespace hc {

// Starts `task` without waiting for it. A failure is logged as a warning naming
// `what` ("<what> failed: <error>") instead of being lost; nothing else sees it.
void detach(QCoro::Task<> task, QString what);

} // namespace hc
