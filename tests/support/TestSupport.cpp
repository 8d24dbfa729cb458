/*
 * Gives a test binary its main function and the helpers its tests share. main makes a temporary
 * root, points the program's environment at it, runs the tests and then removes the root; children
 * inherit that environment. Child is the base for long-running helpers: it ties a process to two
 * pipes, and StandInPortal and XServer each own one. RunShell serves short commands, among them
 * the probes with which those two, through WaitUntil, find out that their process answers.
 */
#include "tests/support/TestSupport.h"

#include <cstdio>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <string_view>
#include <fcntl.h>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <ftw.h>
#include <poll.h>
#include <gtest/gtest.h>
#include <sstream>
#include <stdexcept>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace parlex_test {

namespace {

// Empty until main has made the folder, so nothing that runs before main, such as a static
// initializer, can build paths from it.
std::string g_root;

// The result of remove is dropped and 0 returned, because any other value would stop nftw at the
// first entry that cannot be removed.
int RemoveEntry(const char* path, const struct stat*, int, struct FTW*)
{
    remove(path);
    return 0;
}

void RemoveRoot()
{
    // FTW_DEPTH visits a folder after its contents, as remove takes only empty folders; FTW_PHYS
    // keeps the walk from following symbolic links out of the root.
    if (!g_root.empty())
        nftw(g_root.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

}  // namespace

const std::string& TestRoot() { return g_root; }

std::string MakeTempFolder(const std::string& name)
{
    const std::string path = g_root + "/" + name;
    // A second call with the same name deletes what the first one's folder holds. Only the last
    // level is created: "a/b" needs "a" to exist.
    nftw(path.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
    if (mkdir(path.c_str(), 0755) != 0)
        throw std::runtime_error("cannot create " + path);
    return path;
}

ScopedEnvironment::~ScopedEnvironment()
{
    // Latest first: a variable changed twice gets its first value back.
    for (auto it = m_before.rbegin(); it != m_before.rend(); ++it) {
        if (it->second)
            setenv(it->first.c_str(), it->second->c_str(), 1);
        else
            unsetenv(it->first.c_str());
    }
}

void ScopedEnvironment::Keep(const std::string& name)
{
    const char* value = getenv(name.c_str());
    // A variable set to the empty string is kept as "" and not as nullopt, so it comes back empty
    // rather than unset. The value is copied because a later setenv may invalidate getenv's
    // pointer.
    m_before.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
}

void ScopedEnvironment::Set(const std::string& name, const std::string& value)
{
    Keep(name);
    setenv(name.c_str(), value.c_str(), 1);
}

void ScopedEnvironment::Unset(const std::string& name)
{
    Keep(name);
    unsetenv(name.c_str());
}

void WriteFile(const std::string& path, const std::string& content)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

std::vector<std::string> ListFolder(const std::string& folder)
{
    std::vector<std::string> names;
    // A folder that cannot be opened gives an empty list, just like an empty one.
    if (DIR* dir = opendir(folder.c_str())) {
        while (const dirent* entry = readdir(dir))
            if (std::string_view(entry->d_name) != "." && std::string_view(entry->d_name) != "..")
                names.push_back(entry->d_name);
        closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string ReadFile(const std::string& path)
{
    // A missing file reads as empty text.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string BuiltProgram(const std::string& name) { return std::string(PX_BIN_DIR) + "/" + name; }

Child::Child(const std::vector<std::string>& argv)
{
    int pipeFds[2];
    int inFds[2];
    // O_CLOEXEC keeps these ends out of other programs started later; one holding a write end
    // would delay the end of output. The copies dup2 makes do not carry the flag, so they survive
    // the exec.
    if (pipe2(pipeFds, O_CLOEXEC) != 0 || pipe2(inFds, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    m_pid = fork();
    if (m_pid == 0) {
        dup2(pipeFds[1], STDOUT_FILENO);
        dup2(inFds[0], STDIN_FILENO);
        std::vector<char*> args;
        for (const std::string& arg : argv)
            args.push_back(const_cast<char*>(arg.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        // A program that cannot be started shows as an immediate end of output and exit code 127,
        // not as an exception. _exit skips the exit handlers and stdio buffers copied from the
        // parent.
        _exit(127);
    }
    // While the parent held this write end itself, reading m_out would never reach the end of
    // output.
    close(pipeFds[1]);
    close(inFds[0]);
    m_out = pipeFds[0];
    m_in = inFds[1];
}

void Child::Write(const std::string& text)
{
    // One write may take only part of the text, so the loop goes on from what was taken. It blocks
    // while the pipe is full.
    for (std::size_t done = 0; m_in >= 0 && done < text.size();) {
        const ssize_t n = write(m_in, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw std::runtime_error("the child's input is closed");
        done += static_cast<std::size_t>(n);
    }
}

std::string RunShell(const std::string& command, int* code)
{
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    char chunk[4096];
    for (std::size_t n; pipe && (n = fread(chunk, 1, sizeof chunk, pipe)) > 0;)
        out.append(chunk, n);
    const int status = pipe ? pclose(pipe) : -1;
    // The -1 of a failed popen does not count as a normal exit either, so the code is -1 then, as
    // when a signal ended the shell.
    if (code)
        *code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return out;
}

long SoxFrames(const std::string& path)
{
    int code = 0;
    // The path stands in single quotes for the shell: it may hold spaces, but no single quote.
    const std::string out = RunShell("soxi -s '" + path + "' 2>/dev/null", &code);
    return code == 0 ? std::stol(out) : -1;
}

long PythonWaveFrames(const std::string& path)
{
    int code = 0;
    const std::string out = RunShell(
        "python3 -c \"import wave,sys; print(wave.open(sys.argv[1]).getnframes())\" '" + path + "' 2>/dev/null", &code);
    return code == 0 ? std::stol(out) : -1;
}

Child::~Child()
{
    if (!m_waited) {
        Kill(SIGKILL);
        Wait();
    }
    if (m_out >= 0)
        close(m_out);
    if (m_in >= 0)
        close(m_in);
}

// A year stands for no limit; adding the largest milliseconds value to the clock would overflow.
bool Child::ReadLine(std::string& line) { return ReadLineFor(line, std::chrono::hours(24 * 365)); }

bool Child::ReadLineFor(std::string& line, std::chrono::milliseconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        // The buffer is searched before the time is checked, so a line already read is returned
        // even with a limit of 0. From "ab\ncd" the caller gets "ab", and "cd" waits in m_buffer
        // for the rest of its line.
        if (const std::size_t nl = m_buffer.find('\n'); nl != std::string::npos) {
            line = m_buffer.substr(0, nl);
            m_buffer.erase(0, nl + 1);
            return true;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd p{m_out, POLLIN, 0};
        // Waiting at most a second at a time keeps the value within an int: ReadLine's year is
        // 31,536,000,000 ms. A timeout or a signal just leads to another round.
        if (poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 1000))) <= 0)
            continue;
        char chunk[4096];
        const ssize_t n = read(m_out, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        m_buffer.append(chunk, static_cast<std::size_t>(n));
    }
}

void Child::Kill(int signal)
{
    // Once the child is reaped, its id may belong to another process.
    if (m_pid > 0 && !m_waited)
        kill(m_pid, signal);
}

int Child::Wait()
{
    // The child is reaped once; later calls answer from m_status. Exit code 3 gives 3, and SIGKILL
    // (9) gives 137. There is no time limit.
    if (!m_waited && m_pid > 0) {
        while (waitpid(m_pid, &m_status, 0) < 0 && errno == EINTR) {
        }
        m_waited = true;
    }
    return WIFEXITED(m_status) ? WEXITSTATUS(m_status) : 128 + WTERMSIG(m_status);
}

StandInPortal::StandInPortal(bool refuse) : m_log(TestRoot() + "/portal-calls")
{
    const std::string parameters = "{\"log\": \"" + m_log + "\", \"refuse\": " + (refuse ? "true" : "false") + "}";
    m_mock = std::make_unique<Child>(std::vector<std::string>{
        "/usr/bin/python3", "-m", "dbusmock", "--template", PX_SOURCE_DIR "/tests/support/global_shortcuts_portal.py", "-p",
        parameters});
    // A started process does not yet own its name on the bus, so the constructor returns only when
    // an introspection succeeds or the time is up. A failure is recorded in the test, which goes
    // on.
    const bool answers = WaitUntil([] {
        int code = 0;
        RunShell("gdbus introspect --session --dest org.freedesktop.portal.Desktop "
                 "--object-path /org/freedesktop/portal/desktop >/dev/null 2>&1",
                 &code);
        return code == 0;
    });
    EXPECT_TRUE(answers) << "the stand-in portal did not start";
}

std::string StandInPortal::Calls() const { return ReadFile(m_log); }

std::string StandInPortal::BoundSession() const
{
    const std::string calls = Calls();
    // The log is searched as text, not parsed: the spacing and the order of the two keys must
    // match what the template writes.
    const std::string key = "\"method\": \"BindShortcuts\", \"session\": \"";
    const std::size_t at = calls.rfind(key);
    if (at == std::string::npos)
        return {};
    const std::size_t start = at + key.size();
    return calls.substr(start, calls.find('"', start) - start);
}

bool StandInPortal::Activate(const std::string& session, const std::string& id) const
{
    int code = -1;
    // The double quotes are for the shell; the single quotes inside reach gdbus, which reads the
    // argument as a string value.
    RunShell("gdbus call --session --dest org.freedesktop.portal.Desktop --object-path /org/freedesktop/portal/desktop "
             "--method org.freedesktop.DBus.Mock.Activate \"'" + session + "'\" \"'" + id + "'\" >/dev/null",
             &code);
    return code == 0;
}

XServer::XServer()
{
    // The lock belongs to the open file, so a server inheriting the descriptor would hold it for
    // its whole life; O_CLOEXEC prevents that. If the file cannot be opened, the server starts
    // without waiting its turn.
    const int turn = open("/tmp/parlex-test-xvfb.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (turn >= 0)
        flock(turn, LOCK_EX);
    for (int attempt = 0; attempt < 3 && m_display.empty(); ++attempt) {
        // With -displayfd 1 the server picks the display and prints its number on the output Child
        // reads. -noreset keeps it from resetting when its last client, here the xdpyinfo probe,
        // leaves.
        auto server = std::make_unique<Child>(
            std::vector<std::string>{"Xvfb", "-displayfd", "1", "-screen", "0", "800x700x24", "-nolisten", "tcp", "-noreset"});
        std::string number;
        int code = 1;
        if (server->ReadLineFor(number, std::chrono::seconds(10)))
            WaitUntil([&] {
                RunShell("xdpyinfo -display :" + number + " >/dev/null 2>&1", &code);
                return code == 0;
            }, std::chrono::seconds(5));
        if (code == 0) {
            m_display = ":" + number;
            m_server = std::move(server);
        } else {
            // Ended here because ~Child would use SIGKILL, which gives the server no chance to
            // clean up.
            server->Kill(SIGTERM);
            server->Wait();
        }
    }
    if (turn >= 0)
        close(turn);  // lets the next server start
}

XServer::~XServer()
{
    if (m_server) {
        m_server->Kill(SIGTERM);  // it removes its lock and socket as it ends
        m_server->Wait();
    }
}

bool XServer::Use() const
{
    if (m_display.empty())
        return false;
    // Must come before the Qt application is made, which reads these then. They stay set after
    // this object is gone.
    setenv("DISPLAY", m_display.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    return true;
}

bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // One last look, for a state reached during the final sleep; it also means done() runs at
    // least once, even with a limit of 0.
    return done();
}

}  // namespace parlex_test

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    // mkdtemp writes the chosen name over the X's, so this must be a writable array.
    char root[] = "/tmp/parlex-test-XXXXXX";
    if (!mkdtemp(root)) {
        std::perror("mkdtemp");
        return 1;
    }
    parlex_test::g_root = root;
    setenv("PARLEX_HOME", (parlex_test::g_root + "/home").c_str(), 1);
    setenv("PARLEX_DOCUMENTS", (parlex_test::g_root + "/documents").c_str(), 1);
    setenv("PARLEX_STORAGE_CARDS", "", 1);
    // A recorder started by a test leaves the resident shell to the test.
    setenv("PARLEX_NO_AUTOSTART", "1", 1);
    // The desktop's entries that installing the device writes stay here too.
    setenv("XDG_DATA_HOME", (parlex_test::g_root + "/xdg-data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (parlex_test::g_root + "/xdg-config").c_str(), 1);
    const int result = RUN_ALL_TESTS();
    // PARLEX_KEEP_ROOT=1 keeps the device and the logs a test left, to look into.
    if (!std::getenv("PARLEX_KEEP_ROOT"))
        parlex_test::RemoveRoot();
    // A binary that ran no test checked nothing.
    if (result == 0 && testing::UnitTest::GetInstance()->test_to_run_count() == 0) {
        // This happens when a filter matches no test: RUN_ALL_TESTS alone would report success.
        std::fprintf(stderr, "no test ran\n");
        return 1;
    }
    return result;
}
