// Each test runs under a session bus of its own (dbus-run-session).
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusVirtualObject>

#include "platform/windows/windows.h"
#include "tests/support/TestSupport.h"

namespace {

// What a window procedure heard, in order.
std::vector<std::pair<HWND, UINT>> g_heard;
std::vector<WPARAM> g_wParams;

void Hear(HWND hwnd, UINT message, WPARAM wParam)
{
    g_heard.emplace_back(hwnd, message);
    g_wParams.push_back(wParam);
}

// Ids below from are dropped, so a test that passes WM_USER sees its own messages without
// WM_CREATE or WM_DESTROY among them.
std::vector<UINT> Messages(UINT from = 0)
{
    std::vector<UINT> out;
    for (const auto& [hwnd, message] : g_heard)
        if (message >= from)
            out.push_back(message);
    return out;
}

// Notes the message before handling it, so the record keeps the order in which handling began, for
// sent and posted messages alike. WM_USER + 99 answers twice its wParam, a result DefWindowProcW
// would not give, which proves that the sender got this procedure's answer.
LRESULT RecordingProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    Hear(hwnd, message, wParam);
    if (message == WM_USER + 99)
        return static_cast<LRESULT>(wParam * 2);
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

class WindowsTest : public testing::Test {
protected:
    void SetUp() override
    {
        platform::EnsureEventLoop();
        // The record is global and outlives the fixture; without this a test would find the
        // messages of the one before it.
        g_heard.clear();
        g_wParams.clear();
        WNDCLASSW cls{};
        cls.lpfnWndProc = &RecordingProc;
        cls.lpszClassName = L"TestWindow";
        // The result is not checked: when several tests share a process, the class is still
        // registered from the first, and the repeat returns 0 while the earlier registration goes
        // on serving.
        RegisterClassW(&cls);
    }
    // WS_CHILD is added whenever a parent is given, since a parent without it would only be an
    // owner. WS_VISIBLE is not added, so a window starts hidden unless the caller asks otherwise.
    HWND Create(HWND parent = nullptr, DWORD style = 0)
    {
        return CreateWindowExW(0, L"TestWindow", L"title", style | (parent ? WS_CHILD : 0), CW_USEDEFAULT,
                               CW_USEDEFAULT, 100, 100, parent, nullptr, nullptr, nullptr);
    }
    // Runs the loop until WM_QUIT; returns its code.
    static int Loop()
    {
        MSG msg;
        // GetMessageW returns 0 for WM_QUIT and -1 for an error, and both end the loop; the check
        // after it tells the two apart.
        while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        EXPECT_EQ(msg.message, WM_QUIT);
        // The code given to PostQuitMessage travels in wParam; the cast brings a negative one,
        // such as -1, back as it was.
        return static_cast<int>(msg.wParam);
    }
};

TEST_F(WindowsTest, CreationAndDestructionAreHeardByTheProcedure)
{
    HWND parent = Create();
    ASSERT_NE(parent, nullptr);
    HWND child = Create(parent, WS_DISABLED);
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(GetParent(child), parent);
    EXPECT_FALSE(IsWindowEnabled(child));
    EXPECT_FALSE(IsWindowVisible(parent));
    ShowWindow(parent, SW_SHOW);
    EXPECT_TRUE(IsWindowVisible(parent));
    // Showing the parent leaves the child's own state alone: it was created without WS_VISIBLE and
    // nobody showed it.
    EXPECT_FALSE(IsWindowVisible(child));

    ASSERT_TRUE(DestroyWindow(parent));
    EXPECT_FALSE(IsWindow(parent));
    EXPECT_FALSE(IsWindow(child));
    // The whole record is compared, so one more message sent to the procedure, or another order,
    // fails the test. The parent hears WM_DESTROY before its child does.
    const std::vector<std::pair<HWND, UINT>> expected = {
        {parent, WM_CREATE}, {child, WM_CREATE}, {parent, WM_SHOWWINDOW}, {parent, WM_DESTROY}, {child, WM_DESTROY}};
    EXPECT_EQ(g_heard, expected);
    // Both handles are stale by now; a second destroy must fail with an error code rather than act
    // on a window that is gone.
    EXPECT_FALSE(DestroyWindow(parent));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);

    // A procedure that refuses WM_CREATE gets no window; unknown classes none.
    WNDCLASSW refusing{};
    // Returning -1 from WM_CREATE makes CreateWindowExW give up the window and return null.
    refusing.lpfnWndProc = [](HWND, UINT m, WPARAM, LPARAM) -> LRESULT { return m == WM_CREATE ? -1 : 0; };
    refusing.lpszClassName = L"Refusing";
    ASSERT_NE(RegisterClassW(&refusing), 0);
    EXPECT_EQ(RegisterClassW(&refusing), 0);  // the name is taken, in any case
    // The class is found although its name is spelled in capitals, so the null comes from the
    // procedure's refusal. In the next call it comes from the missing class.
    EXPECT_EQ(CreateWindowExW(0, L"REFUSING", L"", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(CreateWindowExW(0, L"NoSuchClass", L"", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr), nullptr);
    EXPECT_TRUE(UnregisterClassW(L"Refusing", nullptr));
}

TEST_F(WindowsTest, SentMessagesRunAtOncePostedOnesInOrderThroughTheLoop)
{
    HWND hwnd = Create();
    g_heard.clear();
    PostMessageW(hwnd, WM_USER + 1, 0, 0);
    PostMessageW(hwnd, WM_USER + 2, 0, 0);
    EXPECT_EQ(SendMessageW(hwnd, WM_USER + 99, 21, 0), 42);  // at once, with its result
    PostMessageW(hwnd, WM_USER + 3, 0, 0);
    // The quit is requested after three posts and must not overtake them: Loop returns 7 only once
    // all three have been dispatched.
    PostQuitMessage(7);
    EXPECT_EQ(Loop(), 7);
    // WM_USER + 99 was sent after two posts yet stands first, because a sent message does not wait
    // for the loop.
    EXPECT_EQ(Messages(WM_USER), (std::vector<UINT>{WM_USER + 99, WM_USER + 1, WM_USER + 2, WM_USER + 3}));
    DestroyWindow(hwnd);
}

// While broadcasts are held (a task the windows may not interrupt), none
// reaches a window, sent or posted, while the windows' own messages go on;
// once the last holder ends they come through the loop in the order they
// came.
TEST_F(WindowsTest, HeldBroadcastsArriveInOrderOnceTheLastHolderEnds)
{
    HWND hwnd = Create();
    const UINT request = RegisterWindowMessageW(L"JotterRecord");
    g_heard.clear();
    {
        const platform::BroadcastsHeld outer;
        {
            const platform::BroadcastsHeld inner;
            SendMessageW(HWND_BROADCAST, request, 1, 0);
        }
        PostMessageW(HWND_BROADCAST, WM_USER + 5, 2, 0);
        SendMessageW(hwnd, WM_USER + 6, 0, 0);
        PostMessageW(hwnd, WM_USER + 7, 0, 0);
        PostQuitMessage(0);
        EXPECT_EQ(Loop(), 0);
        EXPECT_EQ(Messages(WM_USER), (std::vector<UINT>{WM_USER + 6, WM_USER + 7}));
    }
    PostQuitMessage(0);
    EXPECT_EQ(Loop(), 0);
    EXPECT_EQ(Messages(WM_USER), (std::vector<UINT>{WM_USER + 6, WM_USER + 7, request, WM_USER + 5}));
    DestroyWindow(hwnd);
}

TEST_F(WindowsTest, ATimerFiresUntilItIsKilled)
{
    HWND hwnd = Create();
    // With a window given, the timer keeps the id the caller chose, and that id comes back in the
    // wParam of its ticks.
    ASSERT_EQ(SetTimer(hwnd, 5, 20, nullptr), 5u);
    int ticks = 0;
    MSG msg;
    const auto start = std::chrono::steady_clock::now();
    while (ticks < 3 && GetMessageW(&msg, nullptr, 0, 0) > 0) {
        if (msg.message == WM_TIMER && msg.hwnd == hwnd && msg.wParam == 5)
            ++ticks;
        DispatchMessageW(&msg);
    }
    EXPECT_EQ(ticks, 3);
    // Three periods of 20 ms make 60 ms; 5 ms are allowed for rounding. Ticks that came in a burst
    // would end the loop too early and fail here.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(55));
    EXPECT_TRUE(KillTimer(hwnd, 5));
    // The first call removed the timer, so there is nothing left to kill under this id.
    EXPECT_FALSE(KillTimer(hwnd, 5));
    // No tick comes after the kill, while another timer of the same period
    // ticks three times.
    ASSERT_EQ(SetTimer(hwnd, 6, 20, nullptr), 6u);
    int killedTicks = 0, otherTicks = 0;
    while (otherTicks < 3 && GetMessageW(&msg, nullptr, 0, 0) > 0) {
        // Only timers 5 and 6 were ever set on this window, so a tick that is not 5 belongs to 6.
        // A tick of 5 still waiting in the queue after the kill would be counted here as well.
        if (msg.message == WM_TIMER && msg.hwnd == hwnd)
            ++(msg.wParam == 5 ? killedTicks : otherTicks);
        DispatchMessageW(&msg);
    }
    EXPECT_EQ(killedTicks, 0);
    EXPECT_TRUE(KillTimer(hwnd, 6));
    DestroyWindow(hwnd);
}

// A timer of the thread itself (no window) calls its procedure on every
// tick, not on the first only.
int g_threadTicks = 0;
TEST_F(WindowsTest, AThreadTimerCallsItsProcedureUntilItIsKilled)
{
    g_threadTicks = 0;
    // Without a window the id passed in is not used; the returned one is needed for KillTimer. The
    // lambda captures nothing, as a plain function pointer is wanted, which is why the count is a
    // global.
    const UINT_PTR id = SetTimer(nullptr, 0, 5, [](HWND, UINT, UINT_PTR, DWORD) {
        if (++g_threadTicks == 3)
            PostQuitMessage(3);
    });
    ASSERT_NE(id, 0u);
    // Rescue, should the ticks stop: a first tick always comes.
    const UINT_PTR rescue = SetTimer(nullptr, 0, 10000, [](HWND, UINT, UINT_PTR, DWORD) { PostQuitMessage(-1); });
    // The code tells who ended the loop: 3 is the third tick, -1 the rescue timer after ten
    // seconds.
    EXPECT_EQ(Loop(), 3);
    EXPECT_EQ(g_threadTicks, 3);
    EXPECT_TRUE(KillTimer(nullptr, id));
    EXPECT_TRUE(KillTimer(nullptr, rescue));
}

// A handler that runs a modal loop of its own, as a dialog's command does.
int g_depth = 0;
HWND g_outer = nullptr;
std::vector<int> g_arrivedAtDepth;

// The first WM_USER + 1 raises g_depth to 1 and posts another to the same window; the loop opened
// here dispatches that one, which raises it to 2 and posts WM_USER + 2 to g_outer. The inner loop
// delivers it, so 2 is recorded. Each loop then takes one WM_USER + 3 and lowers the depth again.
LRESULT NestingProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_USER + 1) {  // open a nested loop
        ++g_depth;
        if (g_depth < 2)
            PostMessageW(hwnd, WM_USER + 1, 0, 0);
        else
            PostMessageW(g_outer, WM_USER + 2, 0, 0);  // to the outermost window, from two deep
        MSG msg;
        // WM_USER + 3 is compared here and never dispatched, so each one ends exactly one loop,
        // whichever window it was posted to.
        while (GetMessageW(&msg, nullptr, 0, 0) > 0 && msg.message != WM_USER + 3)
            DispatchMessageW(&msg);
        --g_depth;
        return 0;
    }
    if (message == WM_USER + 2) {
        g_arrivedAtDepth.push_back(g_depth);
        // End both nested loops, then the outer one.
        PostMessageW(hwnd, WM_USER + 3, 0, 0);
        // One is needed for each nested loop. With a single one the second loop would end on
        // WM_QUIT instead and use it up, and the test's own Loop would wait on.
        PostMessageW(hwnd, WM_USER + 3, 0, 0);
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

TEST_F(WindowsTest, AMessagePostedToAWindowArrivesInALoopNestedTwoDeep)
{
    WNDCLASSW cls{};
    cls.lpfnWndProc = &NestingProc;
    cls.lpszClassName = L"Nesting";
    RegisterClassW(&cls);
    g_outer = CreateWindowExW(0, L"Nesting", L"", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    HWND dialog = CreateWindowExW(0, L"Nesting", L"", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    PostMessageW(dialog, WM_USER + 1, 0, 0);
    EXPECT_EQ(Loop(), 0);
    // A single entry of 2 shows both that the message arrived while two loops were nested and that
    // it arrived once.
    EXPECT_EQ(g_arrivedAtDepth, std::vector<int>{2});
    DestroyWindow(dialog);
    DestroyWindow(g_outer);
}

TEST_F(WindowsTest, AnotherThreadsWindowTakesSentMessagesOnItsOwnThread)
{
    HWND hwnd = nullptr;
    std::thread::id procThread;
    std::promise<void> ready;
    // The thread works on this function's locals by reference, so it has to be joined before they
    // go out of scope.
    std::thread owner([&] {
        WNDCLASSW cls{};
        cls.lpfnWndProc = [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
            if (m == WM_USER + 5) {
                *reinterpret_cast<std::thread::id*>(l) = std::this_thread::get_id();
                return static_cast<LRESULT>(w + 1);
            }
            if (m == WM_USER + 6)
                PostQuitMessage(3);
            return DefWindowProcW(h, m, w, l);
        };
        cls.lpszClassName = L"OtherThread";
        RegisterClassW(&cls);
        hwnd = CreateWindowExW(0, L"OtherThread", L"", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
        // Set only after the window exists: the wait on the future makes the write to hwnd visible
        // to the test's thread before it is read there.
        ready.set_value();
        MSG msg;
        // A message sent from another thread is run by the thread that owns the window while it
        // waits in GetMessageW, so without this loop the sender would be stuck.
        while (GetMessageW(&msg, nullptr, 0, 0) > 0)
            DispatchMessageW(&msg);
        // A window can be destroyed only by the thread that created it.
        DestroyWindow(hwnd);
    });
    ready.get_future().wait();
    // The call returns after the procedure has answered, so procThread, written through lParam, is
    // filled when the next line reads it. The answer is 41 + 1.
    EXPECT_EQ(SendMessageW(hwnd, WM_USER + 5, 41, reinterpret_cast<LPARAM>(&procThread)), 42);
    EXPECT_EQ(procThread, owner.get_id());
    // PostQuitMessage acts on the thread that calls it. The procedure calls it on the owner's
    // thread, which ends that loop and lets the join return.
    PostMessageW(hwnd, WM_USER + 6, 0, 0);
    owner.join();
}

TEST_F(WindowsTest, RegisteredMessagesKeepTheirIdsWhateverTheCase)
{
    const UINT record = RegisterWindowMessageW(L"JotterRecord");
    const UINT play = RegisterWindowMessageW(L"JotterPlay");
    // Windows gives registered messages ids from 0xC000 to 0xFFFF, above those of the system and
    // of window classes.
    EXPECT_GE(record, 0xC000u);
    EXPECT_LE(record, 0xFFFFu);
    EXPECT_NE(record, play);
    EXPECT_EQ(RegisterWindowMessageW(L"JOTTERRECORD"), record);
    // The spelling of the first registration is kept, although a later one in capitals got the
    // same id.
    EXPECT_EQ(platform::RegisteredMessageName(record), L"JotterRecord");
    EXPECT_EQ(RegisterWindowMessageW(L""), 0u);
}

// ---- between programs ------------------------------------------------------

std::string Shell() { return parlex_test::BuiltProgram("deviceshell"); }

// Starts `deviceshell watch` and waits until it is on the bus.
struct Watcher {
    // The names must include JotterTestProbe, or the watcher prints no line for the probe and the
    // constructor waits its ten seconds and fails. The lambda builds the argument list inside the
    // initializer, because the child starts as the member is constructed.
    explicit Watcher(const std::vector<std::string>& names) : child([&] {
        std::vector<std::string> argv{Shell(), "watch"};
        argv.insert(argv.end(), names.begin(), names.end());
        return argv;
    }())
    {
        // The watcher answers broadcasts once its window exists; a broadcast
        // it answers is the sign.
        const UINT probe = RegisterWindowMessageW(L"JotterTestProbe");
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        std::string line;
        while (std::chrono::steady_clock::now() < end) {
            // Sent anew in every round, since a broadcast made before the watcher listens brings
            // no answer.
            SendMessageW(HWND_BROADCAST, probe, 0, 0);
            // A line starts with the message's name, followed by its parameters, so only the
            // beginning is compared.
            if (child.ReadLineFor(line, std::chrono::milliseconds(50)) && line.rfind("JotterTestProbe", 0) == 0)
                return;
        }
        // ASSERT macros cannot be used in a constructor; the failure is recorded and the test goes
        // on.
        ADD_FAILURE() << "the watcher never answered";
    }
    parlex_test::Child child;
};

TEST_F(WindowsTest, ABroadcastReachesAnotherProgramWithItsParameters)
{
    Watcher watcher({"JotterTestProbe", "JotterPlay", "WM_WININICHANGE"});
    // A program registers its names in its own order: the ids differ, the
    // names carry the message.
    RegisterWindowMessageW(L"SomethingElseFirst");
    SendMessageW(HWND_BROADCAST, RegisterWindowMessageW(L"JotterPlay"), 7, 105);
    // A system message rather than a registered one. The watcher prints parameters in decimal, so
    // 0xF2 is expected as 242.
    SendMessageW(HWND_BROADCAST, WM_WININICHANGE, 0xF2, 0);
    // The sender is a third program, and its -3 must arrive with its sign. It starts after both
    // broadcasts above, which fixes the order of the lines read below.
    parlex_test::Child sender({Shell(), "send", "JotterPlay", "0", "-3"});
    EXPECT_EQ(sender.Wait(), 0);
    std::string line;
    ASSERT_TRUE(watcher.child.ReadLineFor(line, std::chrono::seconds(5)));
    EXPECT_EQ(line, "JotterPlay\t7\t105");
    ASSERT_TRUE(watcher.child.ReadLineFor(line, std::chrono::seconds(5)));
    EXPECT_EQ(line, "WM_WININICHANGE\t242\t0");
    ASSERT_TRUE(watcher.child.ReadLineFor(line, std::chrono::seconds(5)));
    EXPECT_EQ(line, "JotterPlay\t0\t-3");
}

UINT g_marker = 0;

LRESULT QuitAtMarkerProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == g_marker)
        PostQuitMessage(0);
    if (message == WM_TIMER)
        PostQuitMessage(1);  // the marker never came
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

// A name is at most 255 characters, and a broadcast of a name this program
// never registered is not kept: peers sending name after name (a resident
// shell was sent names of 20 MB) cost it nothing.
TEST_F(WindowsTest, MessageNamesAreBoundedAndOnlyOwnNamesAreKept)
{
    EXPECT_NE(RegisterWindowMessageW(std::wstring(255, L'n').c_str()), 0u);
    // Cleared so that the error read below can only come from the refused call.
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(RegisterWindowMessageW(std::wstring(256, L'n').c_str()), 0u);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

    WNDCLASSW cls{};
    cls.lpfnWndProc = &QuitAtMarkerProc;
    cls.lpszClassName = L"MarkerWindow";
    RegisterClassW(&cls);
    const HWND window =
        CreateWindowExW(0, L"MarkerWindow", L"marker", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    g_marker = RegisterWindowMessageW(L"JotterMarker");
    std::string sends;
    // The sends are joined by && and run one after another, each as a process of its own. Should
    // one fail, the marker is never sent and the timer ends the loop with 1.
    for (int i = 0; i < 20; ++i)
        sends += Shell() + " send JotterUnheard" + std::to_string(i) + " && ";
    parlex_test::Child senders({"sh", "-c", sends + Shell() + " send JotterMarker"});
    // A limit of 20 seconds, so that a lost marker fails the test instead of hanging it.
    SetTimer(window, 1, 20000, nullptr);
    EXPECT_EQ(Loop(), 0);
    EXPECT_EQ(senders.Wait(), 0);
    // The names sent before the marker were never registered here.
    EXPECT_EQ(platform::RegisteredMessageId(L"JotterUnheard0"), 0u);
    EXPECT_EQ(platform::RegisteredMessageId(L"jottermarker"), g_marker);
    // Ids are handed out in sequence, so the next one shows how many names were stored since the
    // marker: had the twenty unheard names been stored after it, this would be g_marker + 21.
    EXPECT_EQ(RegisterWindowMessageW(L"JotterAfter"), g_marker + 1);
    DestroyWindow(window);
}

TEST_F(WindowsTest, AStoppedProgramDelaysABroadcastByTheBoundAtMost)
{
    Watcher watcher({"JotterTestProbe", "JotterRecord"});
    // A stopped process stays connected to the bus but answers nothing, so the broadcast has to
    // give up waiting by itself.
    watcher.child.Kill(SIGSTOP);
    const auto start = std::chrono::steady_clock::now();
    SendMessageW(HWND_BROADCAST, RegisterWindowMessageW(L"JotterRecord"), 0, 0);
    const auto took = std::chrono::steady_clock::now() - start;
    watcher.child.Kill(SIGCONT);
    // The 500 ms above the bound are slack for a busy machine.
    EXPECT_LT(took, std::chrono::milliseconds(kBroadcastWaitMs + 500));
    // Once it runs again it still gets the message.
    std::string line;
    ASSERT_TRUE(watcher.child.ReadLineFor(line, std::chrono::seconds(5)));
    EXPECT_EQ(line, "JotterRecord\t0\t0");
}

TEST_F(WindowsTest, TwoStartsLeaveOneInstanceAndBringTheFirstForward)
{
    const std::string helper = parlex_test::BuiltProgram("instance_helper");
    parlex_test::Child first({helper});
    std::string line;
    // The first instance has reported before the second is started, so which of them is first does
    // not depend on timing.
    ASSERT_TRUE(first.ReadLineFor(line, std::chrono::seconds(10)));
    ASSERT_EQ(line, "first");
    parlex_test::Child second({helper, "ignored command line"});
    ASSERT_TRUE(second.ReadLineFor(line, std::chrono::seconds(15)));
    EXPECT_EQ(line, "second: another instance runs");
    EXPECT_EQ(second.Wait(), 0);
    ASSERT_TRUE(first.ReadLineFor(line, std::chrono::seconds(5)));
    EXPECT_EQ(line, "activated");
}

// Output and exit code of a command run without a session bus.
std::string WithoutBus(const std::string& command)
{
    // The address names a socket that does not exist and holds for this one command only. timeout
    // ends a command that hangs, with exit code 124, and the echo adds the exit code as the last
    // line, after output and errors merged into one stream.
    const std::string line = "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/bus timeout 10 " + command +
                             " 2>&1; echo \"exit $?\"";
    FILE* pipe = popen(line.c_str(), "r");
    std::string out;
    char chunk[512];
    // If popen failed, the loop body never runs and the result is empty, which matches none of the
    // expected texts.
    for (std::size_t n; pipe && (n = fread(chunk, 1, sizeof chunk, pipe)) > 0;)
        out.append(chunk, n);
    if (pipe)
        pclose(pipe);
    return out;
}

TEST_F(WindowsTest, WithoutASessionBusABroadcastStaysHomeAndSaysSoOnce)
{
    EXPECT_EQ(WithoutBus(parlex_test::BuiltProgram("instance_helper") + " --broadcast"),
              "instance_helper: no D-Bus session bus; messages stay within this program\nsent\nexit 0\n");
}

// deviceshell exists to reach other programs: without a bus it fails at
// once rather than doing nothing (send) or waiting for ever (watch).
TEST_F(WindowsTest, WithoutASessionBusSendAndWatchFailAndSayWhy)
{
    const std::string said = "deviceshell: no D-Bus session bus answers (DBUS_SESSION_BUS_ADDRESS); "
                             "run inside a desktop session or under dbus-run-session\nexit 1\n";
    for (const char* args : {" send JotterRecord", " send --today-refresh", " watch JotterRecord"}) {
        SCOPED_TRACE(args);
        // The whole output is compared: a watch that waited would be ended by timeout and show
        // another exit code than 1.
        EXPECT_EQ(WithoutBus(Shell() + args), said);
    }
}

TEST_F(WindowsTest, SendRefusesNumbersThatAreNotPlainDecimals)
{
    struct Case {
        // The row's own source line, shown by SCOPED_TRACE when that row fails.
        int line;
        std::vector<std::string> args;
        std::string says;
    };
    const Case cases[] = {
        {__LINE__, {"JotterPlay", " -1"}, "WPARAM \" -1\" is not a number"},  // strtoull would wrap it
        {__LINE__, {"JotterPlay", "-1"}, "WPARAM \"-1\" is not a number"},
        {__LINE__, {"JotterPlay", "0", " -1"}, "LPARAM \" -1\" is not a whole number"},
        {__LINE__, {"JotterPlay", "0", "+5"}, "LPARAM \"+5\" is not a whole number"},
        {__LINE__, {"JotterPlay", "0x10"}, "WPARAM \"0x10\" is not a number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        std::string command = Shell() + " send";
        // The quotes keep a leading blank inside its argument; without them the shell would turn '
        // -1' into -1, which is another case of the table.
        for (const std::string& a : c.args)
            command += " '" + a + "'";
        // There is no bus here, yet the complaint is about the number and the code is 2, not the 1
        // of a missing bus: the numbers are checked first.
        const std::string out = WithoutBus(command);
        EXPECT_NE(out.find(c.says), std::string::npos) << out;
        EXPECT_NE(out.find("exit 2"), std::string::npos) << out;
    }
}

TEST_F(WindowsTest, AHotKeyHasOneOwnerInTheSession)
{
    HWND hwnd = Create();
    ASSERT_TRUE(RegisterHotKey(hwnd, 1, MOD_WIN, 0xC6));
    // Only the id differs, so the refusal is about the key combination being taken.
    EXPECT_FALSE(RegisterHotKey(hwnd, 2, MOD_WIN, 0xC6));
    EXPECT_EQ(GetLastError(), ERROR_HOTKEY_ALREADY_REGISTERED);
    // Another program cannot take it either.
    parlex_test::Child other({parlex_test::BuiltProgram("instance_helper"), "--hotkey"});
    std::string line;
    ASSERT_TRUE(other.ReadLineFor(line, std::chrono::seconds(10)));
    EXPECT_EQ(line, "hotkey taken");
    EXPECT_TRUE(UnregisterHotKey(hwnd, 1));
    EXPECT_FALSE(UnregisterHotKey(hwnd, 1));
    // The same helper that was refused before now gets the key, which shows that unregistering
    // released it for the whole session and not just for this program.
    parlex_test::Child again({parlex_test::BuiltProgram("instance_helper"), "--hotkey"});
    ASSERT_TRUE(again.ReadLineFor(line, std::chrono::seconds(10)));
    EXPECT_EQ(line, "hotkey registered");
    DestroyWindow(hwnd);
}

// The desktop's screen saver, as far as a recording keeps it away: it
// counts the activity it hears, and a marker tells when all has arrived.
class FakeScreenSaver : public QDBusVirtualObject {
public:
    int activity = 0;
    bool marked = false;
    QString introspect(const QString&) const override { return {}; }
    // Returning true tells Qt that the call was handled, so it sends no error of its own. Every
    // call gets an empty reply, whichever member it names.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        if (message.member() == QLatin1String("SimulateUserActivity"))
            ++activity;
        else if (message.member() == QLatin1String("Marker"))
            marked = true;
        connection.send(message.createReply());
        return true;
    }
};

// The screens call it every 100 ms; the screen saver hears it once a while.
TEST_F(WindowsTest, KeepingTheDesktopAwakeReachesTheScreenSaverOnlySoOften)
{
    platform::EnsureEventLoop();
    FakeScreenSaver saver;
    QDBusConnection bus = QDBusConnection::sessionBus();
    ASSERT_TRUE(bus.isConnected());
    // The object is in place before the service name is claimed, so a caller that finds the name
    // also finds something to answer it.
    bus.registerVirtualObject(QStringLiteral("/org/freedesktop/ScreenSaver"), &saver);
    ASSERT_TRUE(bus.registerService(QStringLiteral("org.freedesktop.ScreenSaver")));
    // Ten resets in quick succession, of which only one may reach the screen saver.
    for (int tick = 0; tick < 10; ++tick)
        SystemIdleTimerReset();
    // Calls from one connection arrive in order: once the marker is here,
    // so is every call made before it.
    bus.asyncCall(QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.ScreenSaver"),
                                                 QStringLiteral("/org/freedesktop/ScreenSaver"),
                                                 QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("Marker")));
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The fake lives in this thread, so its handler runs only while events are processed; a plain
    // wait would never see the marker. The ten seconds bound a marker that got lost.
    while (!saver.marked && std::chrono::steady_clock::now() < end)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // Checked before the count, since a count taken without the marker could miss calls still on
    // their way.
    ASSERT_TRUE(saver.marked);
    EXPECT_EQ(saver.activity, 1);
}

}  // namespace
