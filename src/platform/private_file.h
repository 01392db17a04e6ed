#pragma once

#include <QByteArray>
#include <QString>

// Replaces the file at `path` with `bytes` atomically (a reader sees the old or the new
// content, never a mix). The content is written to a temporary file next to it that is
// readable by this user alone from the moment it exists, then renamed over the target.
// Throws std::runtime_error naming the step that failed.
void writePrivateFile(const QString& path, const QByteArray& bytes);
