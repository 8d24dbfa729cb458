/*
 * Splits a key text into modifier bits and a key name, stopping with a reason at the first
 * modifier it does not know.
 */
#include "platform/deviceshell/sidekey.h"

namespace platform {

std::optional<SideKey> ParseSideKey(const std::string& key, std::string* error)
{
    if (key.empty()) {
        *error = "no key of the keyboard is the side button";
        return std::nullopt;
    }
    SideKey parsed;
    parsed.name = key;
    // A "+" that ends the text is the key itself ("Ctrl++").
    for (std::size_t plus; (plus = parsed.name.find('+')) != std::string::npos && plus + 1 < parsed.name.size();) {
        // "Ctrl+Alt+R" loses "Ctrl+", then "Alt+", leaving "R" with bits 1 | 2 = 3. In "Ctrl++"
        // the rest is "+", whose plus is last, so the loop ends.
        const std::string modifier = parsed.name.substr(0, plus);
        if (modifier == "Ctrl" || modifier == "Control")
            parsed.modifiers |= SideKey::kControl;
        else if (modifier == "Alt")
            parsed.modifiers |= SideKey::kAlt;
        else if (modifier == "Shift")
            parsed.modifiers |= SideKey::kShift;
        else if (modifier == "Super" || modifier == "Win")
            parsed.modifiers |= SideKey::kSuper;
        else {
            *error = "the side button's key \"" + key + "\" has an unknown modifier \"" + modifier + "\"";
            return std::nullopt;
        }
        parsed.name.erase(0, plus + 1);
    }
    return parsed;
}

}  // namespace platform
