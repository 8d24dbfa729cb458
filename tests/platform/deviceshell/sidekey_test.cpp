// The side button's key as the user writes it, read once for the X grab
// and the desktop portal alike.
#include <gtest/gtest.h>

#include "platform/deviceshell/globalshortcut.h"
#include "platform/deviceshell/sidekey.h"

namespace {

using platform::SideKey;

// Runs a table of written keys through ParseSideKey and, for those accepted, passes the result on
// to PreferredTrigger, so one row checks both the parse and the portal's text. A row with an error
// text ends after the parse.
TEST(SideKeyTest, AKeyIsReadWithItsModifiersOrRefusedWithTheReason)
{
    const struct {
        int line;
        const char* given;
        // Bits or-ed together, so a repeat adds nothing: "Win+Super+r" gives kSuper alone.
        unsigned modifiers;
        const char* name;
        const char* trigger;  // the portal's
        // Null marks a row that must parse.
        const char* error;    // when refused
    } cases[] = {
        {__LINE__, "Pause", 0, "Pause", "Pause", nullptr},
        {__LINE__, "Ctrl+Alt+R", SideKey::kControl | SideKey::kAlt, "R", "CTRL+ALT+R", nullptr},
        {__LINE__, "Control+Shift+F9", SideKey::kControl | SideKey::kShift, "F9", "CTRL+SHIFT+F9", nullptr},
        {__LINE__, "Win+Super+r", SideKey::kSuper, "r", "LOGO+r", nullptr},
        {__LINE__, "Shift+Alt+Ctrl+x", SideKey::kControl | SideKey::kAlt | SideKey::kShift, "x", "CTRL+ALT+SHIFT+x",
         nullptr},
        // A "+" at the end is the key itself.
        {__LINE__, "Ctrl++", SideKey::kControl, "+", "CTRL++", nullptr},
        {__LINE__, "+", 0, "+", "+", nullptr},
        {__LINE__, "", 0, "", "", "no key of the keyboard is the side button"},
        {__LINE__, "Hyper+R", 0, "", "", "the side button's key \"Hyper+R\" has an unknown modifier \"Hyper\""},
        {__LINE__, "ctrl+R", 0, "", "", "the side button's key \"ctrl+R\" has an unknown modifier \"ctrl\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        std::string error;
        const std::optional<SideKey> key = platform::ParseSideKey(c.given, &error);
        if (c.error) {
            EXPECT_FALSE(key.has_value());
            EXPECT_EQ(error, c.error);
            // The remaining columns of a refused row are fillers and are not compared.
            continue;
        }
        // Ends the whole test on failure, since the lines below dereference key.
        ASSERT_TRUE(key.has_value()) << error;
        EXPECT_EQ(key->modifiers, c.modifiers);
        EXPECT_EQ(key->name, c.name);
        // The order written does not matter: "Shift+Alt+Ctrl+x" becomes "CTRL+ALT+SHIFT+x", with
        // the key's own case kept.
        EXPECT_EQ(platform::GlobalShortcut::PreferredTrigger(*key).toStdString(), c.trigger);
    }
}

}  // namespace
