#pragma once

#include <QString>

// Creates (or checks) a folder that only the current user can enter: mode 0700,
// owned by this user, not a symbolic link. Returns the path, or an empty string
// when such a folder can't be had at that place.
QString ensurePrivateDirectory(const QString& path);
