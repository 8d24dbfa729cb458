// The side button's key as the user gives it: an X key name with any of
// "Ctrl+" (or "Control+"), "Alt+", "Shift+" and "Super+" (or "Win+")
// before it ("Pause", "Ctrl+Alt+R"). The X grab and the desktop portal's
// shortcut both take it from here.
#pragma once

#include <optional>
#include <string>

namespace platform {

struct SideKey {
    enum Modifier : unsigned { kControl = 1, kAlt = 2, kShift = 4, kSuper = 8 };
    unsigned modifiers = 0;  // Modifier bits
    std::string name;        // the key's X name, after the modifiers
};

// The key given, or none with the reason in *error, a line for the log (no
// key given, or a modifier it does not know).
std::optional<SideKey> ParseSideKey(const std::string& key, std::string* error);

}  // namespace platform
