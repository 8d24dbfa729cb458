/*
 * Knows folders by their identity and not by their path, so a folder met again under another name
 * is still found on the trail.
 */
#include "recorder/storage/FolderTrail.h"

#include <algorithm>

FolderTrail::FolderTrail(const std::wstring& start) : m_folders(platform::FolderAndAncestors(start)) {}

bool FolderTrail::Enter(const std::wstring& path)
{
    platform::FolderId id;
    if (!platform::GetFolderId(path, id) || std::find(m_folders.begin(), m_folders.end(), id) != m_folders.end())
        return false;
    m_folders.push_back(id);
    return true;
}

// Only to be called for an Enter that returned true; otherwise a folder still being walked would
// drop off.
void FolderTrail::Leave() { m_folders.pop_back(); }
