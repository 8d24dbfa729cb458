// What the benchmark programs share: a device of their own in a temporary
// folder, a session bus and an X server of their own, and the programs
// beside them.
#pragma once

#include <csignal>
#include <cstdio>
#include <sys/wait.h>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace bench {

// PARLEX_HOME and the documents folder in a fresh temporary folder, no
// storage cards; removed again at the end.
class TemporaryDevice {
public:
    TemporaryDevice()
    {
        char root[] = "/tmp/parlex-bench-XXXXXX";
        if (!mkdtemp(root)) {
            std::perror("mkdtemp");
            return;
        }
        m_root = root;
        setenv("PARLEX_HOME", (m_root + "/home").c_str(), 1);
        setenv("PARLEX_DOCUMENTS", (m_root + "/documents").c_str(), 1);
        setenv("PARLEX_STORAGE_CARDS", "", 1);
        setenv("PARLEX_NO_AUTOSTART", "1", 1);
        // Installing the device writes the desktop's entries: here too.
        setenv("XDG_DATA_HOME", (m_root + "/xdg-data").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (m_root + "/xdg-config").c_str(), 1);
    }
    ~TemporaryDevice() { Remove(); }
    TemporaryDevice(const TemporaryDevice&) = delete;
    TemporaryDevice& operator=(const TemporaryDevice&) = delete;

    bool Made() const { return !m_root.empty(); }
    const std::string& Root() const { return m_root; }
    // True when the folder is gone.
    bool Remove()
    {
        if (m_root.empty())
            return true;
        const std::string cleanup = "rm -rf '" + m_root + "'";
        m_root.clear();
        return std::system(cleanup.c_str()) == 0;
    }

private:
    std::string m_root;
};

inline std::string Beside(const char* name)
{
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    std::string path(self, n > 0 ? static_cast<std::size_t>(n) : 0);
    return path.substr(0, path.rfind('/') + 1) + name;
}

// In a child just forked: becomes the program, its errors unheard (a name
// without a slash is looked for on PATH).
[[noreturn]] inline void Become(const std::vector<std::string>& argv)
{
    if (!freopen("/dev/null", "w", stderr))
        _exit(127);
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
}

// Starts a program with its standard output on a pipe.
inline pid_t Start(const std::vector<std::string>& argv, int& out)
{
    int fds[2];
    if (pipe(fds) != 0)
        return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], STDOUT_FILENO);
        close(fds[0]);
        close(fds[1]);
        Become(argv);
    }
    close(fds[1]);
    out = fds[0];
    return pid;
}

// The first line of the program's output.
inline std::string FirstLine(int fd)
{
    std::string line;
    char c;
    while (read(fd, &c, 1) == 1 && c != '\n')
        line += c;
    return line;
}

inline pid_t g_xserver = -1;

// An X server of the benchmark's own (Xvfb); DISPLAY names it.
inline bool StartXServer()
{
    int out = -1;
    g_xserver = Start({"Xvfb", "-displayfd", "1", "-screen", "0", "800x700x24", "-nolisten", "tcp", "-noreset"}, out);
    const std::string number = g_xserver > 0 ? FirstLine(out) : std::string();
    if (number.empty())
        return false;
    setenv("DISPLAY", (":" + number).c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    return true;
}

inline void WriteText(const std::string& path, const std::string& text)
{
    if (FILE* file = std::fopen(path.c_str(), "w")) {
        std::fwrite(text.data(), 1, text.size(), file);
        std::fclose(file);
    }
}

inline std::string ReadText(const std::string& path)
{
    std::string text;
    if (FILE* file = std::fopen(path.c_str(), "r")) {
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
            text.append(buffer, n);
        std::fclose(file);
    }
    return text;
}

inline void StopXServer()
{
    if (g_xserver > 0) {
        kill(g_xserver, SIGTERM);
        waitpid(g_xserver, nullptr, 0);
    }
}

// Starts this program again under a session bus of its own, once; returns
// only in that second run (or with false when dbus-run-session is missing).
inline bool RunUnderOwnSessionBus(int argc, char** argv)
{
    if (std::getenv("PARLEX_BENCH_BUS"))
        return true;
    setenv("PARLEX_BENCH_BUS", "1", 1);
    std::vector<char*> args{const_cast<char*>("dbus-run-session"), const_cast<char*>("--")};
    for (int i = 0; i < argc; ++i)
        args.push_back(argv[i]);
    args.push_back(nullptr);
    execvp("dbus-run-session", args.data());
    std::perror("dbus-run-session");
    return false;
}

}  // namespace bench
