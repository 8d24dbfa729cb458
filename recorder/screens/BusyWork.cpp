/*
 * Runs a long move or the making of a copy through the progress box. The first function given to
 * the box does the work, the second reads how far it is; atomics carry the percentage one way and
 * the cancel request the other.
 */
#include "recorder/screens/BusyWork.h"

#include <atomic>

#include "platform/classlib/application.h"
#include "platform/files/files.h"

namespace {

struct MoveProgress {
    std::atomic<int> percent{0};
    const std::atomic<bool>* cancelled = nullptr;
};

DWORD ReportPercent(ULONGLONG total, ULONGLONG copied, void* data)
{
    auto* progress = static_cast<MoveProgress*>(data);
    // An empty file has a total of 0 and counts as finished, which avoids dividing by zero; 50 of
    // 200 bytes gives 25.
    progress->percent.store(total ? static_cast<int>(copied * 100 / total) : 100);
    return progress->cancelled->load() ? PROGRESS_CANCEL : PROGRESS_CONTINUE;
}

}  // namespace

BOOL MoveFileBesideTheScreen(const std::wstring& from, const std::wstring& to)
{
    MoveProgress progress;
    DWORD error = ERROR_SUCCESS;
    platform::RunWithProgressBox(
        L"Moving " + to.substr(to.rfind(L'\\') + 1) + L"...",
        [&](const std::atomic<bool>& cancelled) {
            progress.cancelled = &cancelled;
            // The last error belongs to the thread that made the call, so it is kept in a variable
            // and set again for the caller below.
            if (!MoveFileWithProgressW(from.c_str(), to.c_str(), &ReportPercent, &progress, MOVEFILE_COPY_ALLOWED))
                error = GetLastError();
        },
        [&] { return progress.percent.load(); });
    // Cancelled once the copy was whole, the memo has moved all the same.
    SetLastError(error);
    return error == ERROR_SUCCESS;
}

std::optional<outbox::CopyToSend> MakeCopyToSendBesideTheScreen(const std::wstring& wavPath, const std::wstring& name)
{
    outbox::CopyToSend copy;
    std::atomic<int> percent{0};
    const bool ran = platform::RunWithProgressBox(
        L"Making " + name + L".opus to send...",
        [&](const std::atomic<bool>& cancelled) {
            copy = outbox::MakeCopyToSend(wavPath, name, [&](double share) {
                percent.store(static_cast<int>(share * 100));
                return !cancelled.load();
            });
        },
        [&] { return percent.load(); });
    if (ran)
        return copy;
    outbox::DiscardCopy(copy.path);  // one made all the same
    return std::nullopt;
}
