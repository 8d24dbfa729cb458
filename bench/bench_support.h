// What the benchmark programs share: a device of their own in a temporary
// folder, and a session bus of their own.
#pragma once

#include <cstdio>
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
    }
    ~TemporaryDevice() { Remove(); }
    TemporaryDevice(const TemporaryDevice&) = delete;
    TemporaryDevice& operator=(const TemporaryDevice&) = delete;

    bool Made() const { return !m_root.empty(); }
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
