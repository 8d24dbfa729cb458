// The copies of memos made to be sent (Opus), in the user's cache folder
// ($XDG_CACHE_HOME/parlex/outbox, else ~/.cache/parlex/outbox). A mail
// program may read an attachment long after it was handed over, so each
// copy stays a day, in a folder of its own that keeps the memo's name, and
// goes at a start of the program after that.
#pragma once

#include <chrono>
#include <string>

namespace outbox {

// A new, empty folder for one copy (a host path); empty when none can be
// made.
std::wstring NewCopyFolder();

// Removes the copies' folders last changed more than maxAge ago; how many
// went.
int RemoveOldCopies(std::chrono::seconds maxAge = std::chrono::hours(24));

}  // namespace outbox
