#include "platform/registry/readcache.h"

#include <cstring>

namespace platform::registry {

void ReadCache::Attach(sqlite3* db)
{
    Detach();
    sqlite3_file* file = nullptr;
    if (sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || !file ||
        !file->pMethods || file->pMethods->iVersion < 2 || !file->pMethods->xShmMap)
        return;
    volatile void* region = nullptr;
    if (file->pMethods->xShmMap(file, 0, kWalIndexPageBytes, 0, &region) == SQLITE_OK && region)
        m_header = static_cast<const volatile unsigned char*>(region);
}

void ReadCache::Detach()
{
    m_header = nullptr;
    Clear();
}

void ReadCache::Validate()
{
    if (!m_header)
        return;
    unsigned char now[kHeaderBytes];
    for (std::size_t i = 0; i < kHeaderBytes; ++i)
        now[i] = m_header[i];
    if (std::memcmp(now, m_seen, kHeaderBytes) != 0) {
        std::memcpy(m_seen, now, kHeaderBytes);
        Clear();
    }
}

void ReadCache::Clear()
{
    ++m_generation;
    keys.clear();
    existing.clear();
    values.clear();
    valuesLoaded.clear();
    children.clear();
    m_entries = 0;
}

void ReadCache::Added()
{
    if (++m_entries > kMaxEntries)
        Clear();
}

}  // namespace platform::registry
