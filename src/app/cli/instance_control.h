#pragma once

// What commands may ask of the running instance itself, beyond its services.
class InstanceControl {
public:
    virtual ~InstanceControl() = default;

    // True for `halcyrene --headless` (also after it opened a window on request).
    virtual bool isHeadless() const = 0;
    virtual bool windowShown() const = 0;
    // Opens the window (a headless instance builds it on first request) or raises
    // it; false when it could not be loaded.
    virtual bool showWindow() = 0;
    // Ends the event loop; the normal teardown follows.
    virtual void stop() = 0;
};
