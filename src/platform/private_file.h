#pragma once

#include <QByteArray>
#include <QString>

// Replaces the file at `path` with `bytes` atomically (a reader sees the old or the new
// content, never a mix). The content is written to a temporary file next to it that is
// readable by this user alone from the moment it exists, then renamed over the target.
// Throws std::runtime_error naming the step that failed.
//
// `synced` flushes the content to the disk before the rename, so that it survives a
// power loss. `untilReboot` skips the flush (it costs milliseconds on a disk) for a
// file that loses its meaning when the machine stops.
enum class PrivateFileDurability { synced, untilReboot };
void writePrivateFile(const QString& path, const QByteArray& bytes,
                      PrivateFileDurability durability = PrivateFileDurability::synced);
