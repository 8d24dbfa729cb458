// The side button on the host's keyboard: a key, with modifiers, taken from
// the whole X display (a global grab), whose strokes become the button's
// presses. A key held down counts once.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace platform {

class HostButton {
public:
    HostButton();
    ~HostButton();
    HostButton(const HostButton&) = delete;
    HostButton& operator=(const HostButton&) = delete;

    // key: an X key name with any of "Ctrl+", "Alt+", "Shift+", "Super+"
    // before it ("Pause", "Ctrl+Alt+R"); empty for none. Each stroke calls
    // pressed on the event loop. Says what came of it, for the log.
    std::string Take(const std::string& key, std::function<void()> pressed);

private:
    struct Grab;
    std::unique_ptr<Grab> m_grab;
};

}  // namespace platform
