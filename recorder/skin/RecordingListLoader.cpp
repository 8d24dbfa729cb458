/*
 * Walks a folder through a RecordingScan and passes the rows found to the list in growing batches.
 * Start, ListForAWhile and Finish differ only in how far they drive Continue, which ends the scan
 * itself when nothing is left.
 */
#include "recorder/skin/RecordingListLoader.h"

#include <algorithm>
#include <chrono>
#include <limits>

#include "platform/base/memory.h"
#include "recorder/resources/Resources.h"
#include "recorder/skin/RecordingListRows.h"

namespace {

constexpr int kFirstListing = 2000;
constexpr std::size_t kLargestJoin = 16384;
constexpr int kListingStep = 200;
constexpr auto kListingSlice = std::chrono::milliseconds(30);

}  // namespace

bool CRecordingListLoader::Start(const std::wstring& folder, BOOL includeSubfolders)
{
    Stop();
    m_scan = std::make_unique<RecordingScan>(folder, includeSubfolders);
    Continue(kFirstListing);
    return IsListing();
}

bool CRecordingListLoader::ListForAWhile()
{
    const auto until = std::chrono::steady_clock::now() + kListingSlice;
    // Continue may end the scan, so it is tested before each step. The time is too, so the last
    // step can overrun the slice.
    while (m_scan && std::chrono::steady_clock::now() < until)
        Continue(kListingStep);
    return IsListing();
}

void CRecordingListLoader::Finish()
{
    while (m_scan)
        Continue(std::numeric_limits<int>::max());
}

void CRecordingListLoader::Stop()
{
    m_scan.reset();
    m_unlisted.clear();
}

void CRecordingListLoader::Continue(int files)
{
    RecordingRowBatch batch;
    batch.rows = std::move(m_unlisted);
    const bool more = m_scan->Continue(batch, files);
    m_unlisted = std::move(batch.rows);
    const std::size_t listed = static_cast<std::size_t>(m_list.GetItemCount());
    // The batch must match the rows already listed, within 2000 and 16384: lists of 2000, 4000 and
    // 8000 rows each double, and from 16384 on the batch stays that size. The end of the walk
    // flushes any remainder.
    if (!more || m_unlisted.size() >= std::clamp<std::size_t>(listed, kFirstListing, kLargestJoin)) {
        const bool many = m_unlisted.size() >= kFirstListing;
        RecordingListRows(m_list).AddRows(std::move(m_unlisted));
        m_unlisted = {};
        // The walk's rows were copied into the list on their way: many
        // leave much freed behind.
        if (many)
            platform::ReleaseUnusedMemory();
    }
    if (!more) {
        Stop();
        // Set only now, so an empty list does not claim to have no recordings during the walk.
        m_list.SetEmptyText(resources::kNoRecordingsText);
    }
}
