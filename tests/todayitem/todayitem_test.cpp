// pxplug.so loaded as the Today screen loads it, into this program, which
// lends it the platform's functions: the side button's press with each
// assignment the button may have.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/base/text.h"
#include "platform/classlib/classlib.h"
#include "platform/deviceshell/install.h"
#include "platform/files/files.h"
#include "platform/registry/registry.h"
#include "platform/shell/today.h"
#include "shared/registry/ProductKeys.h"
#include "shared/registry/RegistryKey.h"
#include "tests/support/TestSupport.h"

namespace {

// The same key code the item registers for in its WM_CREATE. Press puts it in the high word of
// lParam, and a press with another code there starts nothing.
constexpr UINT kButton = 0xC6;

// Counts the "ParlexRecord" broadcasts this program's windows hear.
int g_recordRequests = 0;
UINT g_recordMessage = 0;
LRESULT ListenerProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    // g_recordMessage is 0 until SetUp registers the message, and 0 is also WM_NULL, so without
    // the second test a WM_NULL would count as a request.
    if (message == g_recordMessage && g_recordMessage != 0)
        ++g_recordRequests;
    return DefWindowProcW(hWnd, message, wParam, lParam);
}

// Loads the library anew for each test and takes it through its calls in order: attach, then the
// item's creation under a parent window. The two scripts and the shortcut stand ready before a
// test presses the button.
class TodayItemLibraryTest : public testing::Test {
protected:
    void SetUp() override
    {
        platform::EnsureEventLoop();
        // RTLD_NOW resolves the library's functions at once, so one that this program fails to
        // lend shows here with dlerror's text and not at its first call.
        m_library = dlopen(parlex_test::BuiltProgram("pxplug.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(m_library, nullptr) << dlerror();
        auto dllMain = reinterpret_cast<DLLMAINPROC>(dlsym(m_library, platform::kDllMainName));
        auto initialize = reinterpret_cast<INITIALIZECUSTOMITEMPROC>(dlsym(m_library, platform::kInitializeCustomItemName));
        ASSERT_NE(dllMain, nullptr);
        ASSERT_NE(initialize, nullptr);
        // The attach registers the item's window class, so it has to come before initialize, which
        // creates a window of that class.
        ASSERT_TRUE(dllMain(static_cast<HINSTANCE>(m_library), DLL_PROCESS_ATTACH, nullptr));

        WNDCLASSW listener{};
        listener.lpfnWndProc = &ListenerProc;
        listener.lpszClassName = L"TodayScreen";
        RegisterClassW(&listener);
        // Has no parent because HWND_BROADCAST goes to top-level windows; that is how ListenerProc
        // hears the item's request. The same window then serves as the item's parent.
        m_today = CreateWindowExW(0, L"TodayScreen", L"Today", WS_DISABLED, 0, 0, 240, 320, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(m_today, nullptr);
        // Registering the same text gives the same number everywhere, so this one matches the
        // item's.
        g_recordMessage = RegisterWindowMessageW(L"ParlexRecord");
        g_recordRequests = 0;
        TODAYLISTITEM record{};
        m_item = initialize(&record, m_today);
        ASSERT_NE(m_item, nullptr);

        // Two programs the button may start: each writes down its arguments.
        m_out = parlex_test::TestRoot() + "/started";
        const std::string programs = platform::DeviceRootHostPath() + "/Programs";
        mkdir(programs.c_str(), 0755);
        for (const char* name : {"recorder", "other"}) {
            // Appending keeps the presses in order. Started with "R" the first script adds
            // "recorder R"; without arguments "$@" vanishes and it adds just "recorder".
            parlex_test::WriteFile(programs + "/" + name, "#!/bin/sh\necho " + std::string(name) + " \"$@\" >> '" + m_out + "'\n");
            chmod((programs + "/" + name).c_str(), 0755);
        }
        const std::string menu = platform::DeviceRootHostPath() + "/Windows/Start Menu/Programs";
        parlex_test::RunShell("mkdir -p '" + menu + "'");
        parlex_test::WriteFile(menu + "/Parlex.lnk", platform::ShortcutText(L"\\Programs\\recorder"));
    }
    void TearDown() override
    {
        // googletest runs this even when SetUp failed halfway, hence the null tests. The item goes
        // first: its window procedure lies in the library, and its class can only be unregistered
        // once no window uses it.
        if (m_item)
            DestroyWindow(m_item);
        if (m_today)
            DestroyWindow(m_today);
        if (m_library) {
            reinterpret_cast<DLLMAINPROC>(dlsym(m_library, platform::kDllMainName))(static_cast<HINSTANCE>(m_library),
                                                                                      DLL_PROCESS_DETACH, nullptr);
            dlclose(m_library);
        }
    }

    // The button's press as the shell delivers it.
    void Press(UINT key = kButton) { SendMessageW(m_item, WM_HOTKEY, 1, MAKELPARAM(MOD_WIN, static_cast<WORD>(key))); }
    // With key false the button has no key at all; with key true and a null command it has a key
    // without an unnamed value. An ASSERT here leaves only this function, so the caller wraps it
    // in ASSERT_NO_FATAL_FAILURE.
    void Assign(bool key, const wchar_t* command)
    {
        {
            RegistryKey keys;
            ASSERT_EQ(keys.Create(HKEY_LOCAL_MACHINE, L"Software\\Microsoft\\Shell\\Keys"), ERROR_SUCCESS);
            // Clears what the case before assigned, or its command would still be found by a case
            // that sets none.
            keys.DeleteTree(L"40C6");
        }
        if (!key)
            return;
        RegistryKey button;
        ASSERT_EQ(button.Create(HKEY_LOCAL_MACHINE, kSideButtonKey), ERROR_SUCCESS);
        if (command) {
            ASSERT_EQ(button.SetString(nullptr, command), ERROR_SUCCESS);
        }
    }
    // What the presses started, in order: once the last press's program
    // has written its line, every earlier one had long written its own.
    std::string Started(const std::string& last)
    {
        std::string started;
        // The text is kept outside the lambda so that the last reading can be both printed on a
        // timeout and returned.
        EXPECT_TRUE(parlex_test::WaitUntil([&] {
            started = parlex_test::ReadFile(m_out);
            return started.size() >= last.size() && started.ends_with(last);
        })) << started;
        return started;
    }

    void* m_library = nullptr;
    HWND m_today = nullptr;
    HWND m_item = nullptr;
    std::string m_out;
};

TEST_F(TodayItemLibraryTest, ThePressStartsTheButtonsAssignment)
{
    const struct {
        int line;
        bool key;
        const wchar_t* command;  // null: no unnamed value
        UINT pressed;
        std::string started;
        int requests;
    } cases[] = {
        {__LINE__, true, L"\"\\Windows\\Start Menu\\Programs\\Parlex.lnk\"", kButton, "recorder R\n", 1},
        {__LINE__, true, L"\\Programs\\other", kButton, "other\n", 0},
        {__LINE__, true, L"\\Programs\\other", 0xC5, "", 0},  // another key
        {__LINE__, true, nullptr, kButton, "", 0},
        {__LINE__, false, nullptr, kButton, "", 0},
        {__LINE__, true, L"\\Programs\\recorder", kButton, "recorder\n", 0},  // not through the shortcut
    };
    std::string expected;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        ASSERT_NO_FATAL_FAILURE(Assign(c.key, c.command));
        g_recordRequests = 0;
        // SendMessageW returns after the item has handled the press, so the broadcast is already
        // counted on the next line. The started program writes in its own time, so the file is
        // compared after the loop.
        Press(c.pressed);
        EXPECT_EQ(g_recordRequests, c.requests);
        expected += c.started;
    }
    // The last case must start something, since its line is what the wait looks for. "recorder R"
    // from the first case does not end in "recorder" and a newline, so it cannot end the wait
    // early.
    EXPECT_EQ(Started("recorder\n"), expected);
}

TEST_F(TodayItemLibraryTest, TheItemShowsNothingAndNeverAsksForARefresh)
{
    EXPECT_EQ(SendMessageW(m_item, WM_TODAYCUSTOM_QUERYREFRESHCACHE, 0, 0), 0);
    // 1 tells the sender that the background is dealt with, so nothing gets drawn for it.
    EXPECT_EQ(SendMessageW(m_item, WM_ERASEBKGND, 0, 0), 1);
    EXPECT_EQ(SendMessageW(m_item, WM_PAINT, 0, 0), 0);
    EXPECT_EQ(GetParent(m_item), m_today);
    wchar_t title[16] = {};
    GetWindowTextW(m_item, title, 16);
    EXPECT_STREQ(title, L"Parlex");
    // The button is the item's: a second holder is refused.
    EXPECT_FALSE(RegisterHotKey(m_today, 7, MOD_WIN, kButton));
}

}  // namespace
