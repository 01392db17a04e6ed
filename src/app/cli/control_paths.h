#pragma once

#include <QString>

// Where an instance's control socket and instance lock live: the user's private
// runtime folder ($XDG_RUNTIME_DIR/halcyrene, mode 0700), shared by every process
// of the user, so a command finds the instance whichever way it was started.
struct ControlPaths {
    QString directory;

    QString socket() const { return directory + QStringLiteral("/control.sock"); }
    QString lock() const { return directory + QStringLiteral("/instance.lock"); }
    bool isValid() const { return !directory.isEmpty(); }

    // The folder is made (or checked) private here; invalid when it can't be had.
    static ControlPaths forThisUser();
};
