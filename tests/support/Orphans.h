// The programs a test starts that start programs of their own, which leave
// it (a started program runs in a session of its own, nobody's child): the
// test adopts them, so it can end exactly those it caused, by their ids.
#pragma once

#include <dirent.h>
#include <sys/prctl.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace parlex_test {

// From now on a program started below this one that loses its parent
// becomes this one's child.
inline bool AdoptOrphans() { return prctl(PR_SET_CHILD_SUBREAPER, 1) == 0; }

// This program's children that still run program (their first argument),
// those it adopted and those it started itself; those that ended (and wait
// to be reaped by whoever ends them) are not counted.
inline std::vector<pid_t> RunningChildren(const std::string& program)
{
    std::vector<pid_t> children;
    DIR* proc = opendir("/proc");
    if (!proc)
        return children;
    while (const dirent* entry = readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (*end != '\0' || pid <= 0)
            continue;
        const std::string folder = "/proc/" + std::string(entry->d_name);
        // "pid (name) state ppid ...": the name may hold spaces and parentheses.
        std::ifstream stat(folder + "/stat");
        std::string line;
        if (!std::getline(stat, line) || line.rfind(')') == std::string::npos)
            continue;
        char state = 0;
        long parent = 0;
        if (std::sscanf(line.substr(line.rfind(')') + 1).c_str(), " %c %ld", &state, &parent) != 2 ||
            parent != getpid() || state == 'Z')
            continue;
        std::ifstream cmdline(folder + "/cmdline");
        std::string first;
        if (std::getline(cmdline, first, '\0') && first == program)
            children.push_back(static_cast<pid_t>(pid));
    }
    closedir(proc);
    return children;
}

}  // namespace parlex_test
