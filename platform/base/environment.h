// The environment of the programs this one starts. What a program sets for
// itself (how Qt is to scale its own windows) is not theirs: they get the
// variables it set as they were before.
#pragma once

#include <string>
#include <vector>

namespace platform {

// Sets (value nullptr: removes) a variable for this program alone. Called
// before any thread starts: the C library's environment is not safe to
// change while another thread reads it.
void SetForThisProgramOnly(const char* name, const char* value);

// The environment to give a started program: this program's, with what
// SetForThisProgramOnly changed put back. Made before a fork: between fork
// and exec only the system is called.
class StartedProgramsEnvironment {
public:
    StartedProgramsEnvironment();
    char* const* Entries() const { return m_pointers.data(); }

private:
    std::vector<std::string> m_entries;
    std::vector<char*> m_pointers;
};

}  // namespace platform
