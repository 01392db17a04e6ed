#pragma once

#include "services/servers/host_resolver.h"

// The operating system's resolver, through QHostInfo.
class SystemHostResolver : public HostResolver {
public:
    QCoro::Task<QList<QHostAddress>> resolve(QString host) override;
};
