#pragma once

#include "platform/connection_kind.h"

#include <QList>

// True when no interface is active: the list is empty or holds only `none`.
bool isOffline(const QList<ConnectionKind>& kinds);

// The one kind shown for a list: wifi, else ethernet, else mobile, else the first
// entry, else none.
ConnectionKind pickConnectivityType(const QList<ConnectionKind>& kinds);

// The offline flag's last committed value, for code that can't observe it (the
// error mapper). False until the first commit; written only on the UI thread.
bool lastKnownOffline();
void setLastKnownOffline(bool offline);
