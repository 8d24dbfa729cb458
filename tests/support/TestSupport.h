// Shared test support: every test binary runs on its own temporary device
// (PARLEX_HOME, the documents folder, no storage cards), so no test touches
// the user's data, and can start helper programs and talk to them.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <sys/types.h>
#include <vector>

namespace parlex_test {

// Whether this build runs under a sanitizer, which makes each program start
// several times slower: long repetitions are left to the normal build.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kSanitizerBuild = true;
#else
inline constexpr bool kSanitizerBuild = false;
#endif

// The temporary folder of this test process; the device lives below it.
const std::string& TestRoot();

// A fresh, empty folder below TestRoot.
std::string MakeTempFolder(const std::string& name);

// Polls until done() holds, at most limit (generous: the machine may be busy
// with other tests); whether it came to hold. Tests wait for a state with it,
// never for a guessed time.
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10));

void WriteFile(const std::string& path, const std::string& content);
// The names in a host folder, hidden ones too, sorted.
std::vector<std::string> ListFolder(const std::string& folder);
std::string ReadFile(const std::string& path);

// A program of the build (bin/NAME).
std::string BuiltProgram(const std::string& name);

// A command run by the shell (for the tools the project did not write):
// its standard output, and its exit code in *code.
std::string RunShell(const std::string& command, int* code = nullptr);

// The frames of a WAV file as sox (soxi) and as Python's wave module count
// them; -1 when the tool cannot read the file.
long SoxFrames(const std::string& path);
long PythonWaveFrames(const std::string& path);

// Environment variables set (or, given no value, unset) for a scope, and
// put back as they were at its end.
class ScopedEnvironment {
public:
    ScopedEnvironment() = default;
    ~ScopedEnvironment();
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;
    void Set(const std::string& name, const std::string& value);
    void Unset(const std::string& name);

private:
    void Keep(const std::string& name);
    // Each variable's value before the scope changed it (none: unset).
    std::vector<std::pair<std::string, std::optional<std::string>>> m_before;
};

// A child process whose standard output is read line by line; a program
// named without a slash is looked for on PATH.
class Child {
public:
    explicit Child(const std::vector<std::string>& argv);
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // The next line without its newline; false at the end of the output.
    bool ReadLine(std::string& line);
    // The same, giving up after the time given.
    bool ReadLineFor(std::string& line, std::chrono::milliseconds limit);
    // To its standard input (a pipe, open until the child goes).
    void Write(const std::string& text);
    void Kill(int signal);
    pid_t Pid() const { return m_pid; }
    // The exit code, or 128 + the signal that ended it.
    int Wait();

private:
    pid_t m_pid = -1;
    int m_out = -1;
    int m_in = -1;
    std::string m_buffer;
    bool m_waited = false;
    int m_status = 0;
};

// The desktop portal's global shortcuts, stood in for by a python-dbusmock
// template (global_shortcuts_portal.py) on the test's session bus, once it
// answers there. Its calls are written down, a JSON object a line.
class StandInPortal {
public:
    // refuse: BindShortcuts answers that it refused.
    explicit StandInPortal(bool refuse = false);
    // The calls so far, one JSON object a line.
    std::string Calls() const;
    // The session BindShortcuts last bound in, or empty.
    std::string BoundSession() const;
    // Emits Activated for a shortcut of that session; false when the
    // portal did not take the request.
    bool Activate(const std::string& session, const std::string& id) const;

private:
    std::string m_log;
    std::unique_ptr<Child> m_mock;
};

// An X server of the test's own (Xvfb, 800x700, on the first free display),
// stopped cleanly at the end so it leaves no lock behind. Servers start one
// at a time on the machine: two starting together could both take over a
// display whose lock a killed server left. Display() is ":N", or empty when
// no server took clients.
class XServer {
public:
    XServer();
    ~XServer();
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;
    const std::string& Display() const { return m_display; }
    // Makes it this program's display (and its children's), for Qt too;
    // false when the server did not start.
    bool Use() const;

private:
    std::unique_ptr<Child> m_server;
    std::string m_display;
};

}  // namespace parlex_test
