/*
 * Keeps copies made for sending in a private cache folder, each in a subfolder of its own.
 * MakeCopyToSend takes a new subfolder from NewCopyFolder and exports into it; DiscardCopy takes
 * one copy back, and RemoveOldCopies clears the subfolders by age. No list of copies is kept: the
 * folder on disk is the only record, so clearing also works for copies of earlier runs.
 */
#include "recorder/storage/Outbox.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <system_error>

#include "platform/base/text.h"
#include "recorder/audio/OpusExport.h"

namespace fs = std::filesystem;

namespace outbox {

namespace {

fs::path Folder()
{
    const char* cache = std::getenv("XDG_CACHE_HOME");
    // A relative XDG_CACHE_HOME is passed over, as the XDG rules ask for an absolute path. With
    // neither variable usable the path is empty, which the callers treat as having no outbox.
    if (cache && *cache == '/')
        return fs::path(cache) / "parlex" / "outbox";
    const char* home = std::getenv("HOME");
    return home && *home ? fs::path(home) / ".cache" / "parlex" / "outbox" : fs::path();
}

// Makes the folder and those missing above it for the user alone
// (~/.cache included, as the XDG rules have a missing base folder made):
// the copies in it are the user's memos.
bool MakePrivateFolders(const fs::path& folder)
{
    fs::path made;
    // The parts come from the root down, so each mkdir finds its parent in place. Folders that
    // already exist count as success and keep their permissions.
    for (const fs::path& part : folder) {
        made /= part;
        if (::mkdir(made.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    return true;
}

}  // namespace

std::wstring NewCopyFolder()
{
    const fs::path outbox = Folder();
    if (outbox.empty() || !MakePrivateFolders(outbox))
        return {};
    static std::atomic<unsigned> made{0};
    char stamp[32];
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    // The name joins time, process id and a counter shared by the threads. The counter rises on
    // each attempt, so a name already taken is followed by a different one.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const fs::path folder =
            outbox / (std::string(stamp) + "-" + std::to_string(getpid()) + "-" + std::to_string(made++));
        // mkdir both tests and claims the name in one step, so two callers cannot get the same
        // folder.
        if (::mkdir(folder.c_str(), 0700) == 0)
            return platform::FromUtf8(folder.string());
        if (errno != EEXIST)
            return {};
    }
    return {};
}

CopyToSend MakeCopyToSend(const std::wstring& wavPath, const std::wstring& name,
                          const std::function<bool(double)>& progress)
{
    const std::wstring folder = NewCopyFolder();
    if (folder.empty())
        return {{}, L"There is no folder for it in the cache."};
    const std::wstring copy = platform::FromUtf8((fs::path(platform::ToUtf8(folder)) /
                                                  (platform::ToUtf8(name) + ".opus")).string());
    const ExportResult result = ExportAsOpus(wavPath, copy, kDefaultOpusBitrate, name, progress);
    if (result.outcome != ExportOutcome::done) {
        std::error_code ignored;
        // This removes only an empty folder, so it depends on the export having left no partial
        // file. A stopped export comes this way too, with the export's message.
        fs::remove(platform::ToUtf8(folder), ignored);
        return {{}, result.message};
    }
    return {copy, {}};
}

void DiscardCopy(const std::wstring& copyPath)
{
    if (copyPath.empty())
        return;
    const fs::path copy(platform::ToUtf8(copyPath));
    std::error_code ignored;
    // The file must go first, since its folder can be removed only when empty. Errors are dropped;
    // what stays behind is left to RemoveOldCopies.
    fs::remove(copy, ignored);
    fs::remove(copy.parent_path(), ignored);  // its folder, once empty
}

int RemoveOldCopies(std::chrono::seconds maxAge)
{
    const fs::path outbox = Folder();
    std::error_code error;
    if (outbox.empty() || !fs::is_directory(outbox, error))
        return 0;
    const auto limit = fs::file_time_type::clock::now() - maxAge;
    int removed = 0;
    for (fs::directory_iterator it(outbox, error), end; !error && it != end; it.increment(error)) {
        std::error_code ignored;
        // A link counts as older than any limit, because last_write_time would give the age of its
        // target. remove_all then takes the link itself and leaves the target alone. For a folder
        // the time is that of the last entry added or removed in it.
        const auto changed = fs::symlink_status(it->path(), ignored).type() == fs::file_type::symlink
                                 ? fs::file_time_type::min()
                                 : fs::last_write_time(it->path(), ignored);
        // Errors are kept per entry, so one that cannot be read or removed is skipped and not
        // counted, and the walk goes on.
        if (!ignored && changed < limit && fs::remove_all(it->path(), ignored) > 0 && !ignored)
            ++removed;
    }
    return removed;
}

}  // namespace outbox
