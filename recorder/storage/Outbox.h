// The copies of memos made to be sent (Opus), in the user's cache folder
// ($XDG_CACHE_HOME/parlex/outbox, else ~/.cache/parlex/outbox). A mail
// program may read an attachment long after it was handed over, so each
// copy stays a day, in a folder of its own that keeps the memo's name, and
// goes at a start of the program after that.
#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace outbox {

// A new, empty folder for one copy (a host path); empty when none can be
// made.
std::wstring NewCopyFolder();

// The smaller copy (Opus) of the memo at wavPath, as name.opus in a folder
// of its own: its path, or none and a line saying why (nothing is left of a
// copy that failed). progress is the export's (the share done, 0 to 1; false
// stops it).
struct CopyToSend {
    std::wstring path;
    std::wstring failure;
};
CopyToSend MakeCopyToSend(const std::wstring& wavPath, const std::wstring& name,
                          const std::function<bool(double)>& progress = {});

// Removes a copy made and its folder (one not sent after all); nothing for
// an empty path.
void DiscardCopy(const std::wstring& copyPath);

// Removes the copies' folders last changed more than maxAge ago; how many
// went.
int RemoveOldCopies(std::chrono::seconds maxAge = std::chrono::hours(24));

}  // namespace outbox
