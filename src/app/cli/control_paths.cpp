#include "app/cli/control_paths.h"

#include "platform/platform.h"

ControlPaths ControlPaths::forThisUser() {
    // The platform's private folder: $XDG_RUNTIME_DIR/halcyrene, or a per-user one
    // under the system's temporary folder when there is no runtime folder.
    return ControlPaths{Platform::instance().temporaryDirectory()};
}
