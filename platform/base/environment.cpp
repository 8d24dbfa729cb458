/*
 * Keeps what this program changes in its own environment from reaching the programs it starts.
 * Each change first records the variable's earlier state in one shared list, and the block for a
 * started program is built from the current environment with that list applied over it.
 */
#include "platform/base/environment.h"

#include <cstdlib>
#include <optional>
#include <string_view>
#include <unistd.h>
#include <utility>

namespace platform {

namespace {

// Each variable set for this program alone, with the value it had before
// (none: it was not set).
std::vector<std::pair<std::string, std::optional<std::string>>>& Originals()
{
    // Never freed, so the list stays usable while other statics are destroyed at exit.
    static auto* originals = new std::vector<std::pair<std::string, std::optional<std::string>>>;
    return *originals;
}

}  // namespace

void SetForThisProgramOnly(const char* name, const char* value)
{
    auto& originals = Originals();
    bool known = false;
    for (const auto& original : originals)
        known = known || original.first == name;
    // Only the first change records a value: after "a" is set to "b" and then "c", the original is
    // still "a".
    if (!known) {
        const char* old = std::getenv(name);
        originals.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    }
    if (value)
        setenv(name, value, 1);
    else
        unsetenv(name);
}

StartedProgramsEnvironment::StartedProgramsEnvironment()
{
    const auto& originals = Originals();
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string_view text(*entry);
        const std::string_view name = text.substr(0, text.find('='));
        bool own = false;
        for (const auto& original : originals)
            own = own || original.first == name;
        if (!own)
            m_entries.emplace_back(text);
    }
    for (const auto& [name, value] : originals)
        if (value)
            m_entries.push_back(name + "=" + *value);
    // Pointers are taken once the entries are complete, because a growing vector moves its
    // strings.
    for (std::string& entry : m_entries)
        m_pointers.push_back(entry.data());
    m_pointers.push_back(nullptr);
}

}  // namespace platform
