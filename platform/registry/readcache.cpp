/*
 * Remembers registry keys, values and subkey lists until the database's WAL-index header changes.
 * Attach locates the header, Validate compares it with the copy last seen and clears everything on
 * a difference, and the functions that remember fill the maps the lookups answer from. Validate
 * has to run before cached answers are relied on, and pointers from the lookups don't survive a
 * clearing.
 */
#include "platform/registry/readcache.h"

#include <cstring>

namespace platform::registry {

void ReadCache::Attach(sqlite3* db)
{
    Detach();
    sqlite3_file* file = nullptr;
    // Method tables below version 2 have no xShmMap member, so the version is tested before it is
    // read.
    if (sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || !file ||
        !file->pMethods || file->pMethods->iVersion < 2 || !file->pMethods->xShmMap)
        return;
    // The zero before the last argument asks for no creation: if the region doesn't exist yet, the
    // pointer stays null and the cache stays disabled.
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
    m_keys.clear();
    m_existing.clear();
    m_values.clear();
    m_valuesLoaded.clear();
    m_children.clear();
    m_entries = 0;
}

void ReadCache::Adding(std::size_t count)
{
    // Has to run before the group's first insertion, or clearing would drop part of it. With
    // 199999 entries, adding 2 clears first and leaves the count at 2.
    if (m_entries + count > kMaxEntries)
        Clear();
    m_entries += count;
}

const std::optional<sqlite3_int64>* ReadCache::KeyId(const std::string& fold) const
{
    const auto it = m_keys.find(fold);
    return it == m_keys.end() ? nullptr : &it->second;
}

void ReadCache::RememberKey(const std::string& fold, std::optional<sqlite3_int64> id)
{
    Adding(1);
    m_keys.insert_or_assign(fold, id);
}

const bool* ReadCache::KeyExists(sqlite3_int64 id) const
{
    const auto it = m_existing.find(id);
    return it == m_existing.end() ? nullptr : &it->second;
}

void ReadCache::RememberExists(sqlite3_int64 id, bool exists)
{
    Adding(1);
    m_existing.insert_or_assign(id, exists);
}

std::string ReadCache::ValueKey(sqlite3_int64 id, const std::string& fold)
{
    std::string key = std::to_string(id);
    // The separator keeps id 1 with name "2a" apart from id 12 with name "a".
    key += '\0';
    key += fold;
    return key;
}

const ReadCache::Value* ReadCache::FindValue(sqlite3_int64 id, const std::string& fold) const
{
    const auto it = m_values.find(ValueKey(id, fold));
    return it == m_values.end() ? nullptr : &it->second;
}

void ReadCache::Keep(KeyValue value)
{
    m_values.insert_or_assign(ValueKey(value.key, value.fold), Value{true, value.type, std::move(value.data)});
}

void ReadCache::RememberValues(sqlite3_int64 id, std::vector<KeyValue> values)
{
    // The extra one stands for the mark in m_valuesLoaded, so a key without values counts too.
    Adding(values.size() + 1);
    for (KeyValue& value : values)
        Keep(std::move(value));
    m_valuesLoaded.insert(id);
}

const std::vector<ReadCache::Child>* ReadCache::Children(sqlite3_int64 id) const
{
    const auto it = m_children.find(id);
    return it == m_children.end() ? nullptr : &it->second;
}

const std::vector<ReadCache::Child>& ReadCache::RememberChildren(sqlite3_int64 id, std::vector<Child> children,
                                                                std::vector<KeyValue> values)
{
    Adding(1 + children.size() + values.size());
    for (KeyValue& value : values)
        Keep(std::move(value));
    // Runs before the list is moved into the map below.
    for (const Child& child : children) {
        m_keys.insert_or_assign(child.fold, child.id);
        m_existing.insert_or_assign(child.id, true);
        m_valuesLoaded.insert(child.id);
    }
    return m_children.insert_or_assign(id, std::move(children)).first->second;
}

}  // namespace platform::registry
