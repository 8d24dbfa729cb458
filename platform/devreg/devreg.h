// devreg, the registry's command-line tool: query, set, delete, export and
// import keys and values of the device registry.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace platform {

// args without the program name. Returns the exit code: 0 done, 1 missing
// key or value or a registry failure, 2 input not understood (then nothing
// was written).
int RunDevreg(const std::vector<std::string>& args, std::istream& in, std::ostream& out, std::ostream& err);

}  // namespace platform
